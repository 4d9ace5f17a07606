// The web view helper: shows one WebKitGTK view in a GtkPlug that the plug-in embeds, serves the
// page's custom-scheme requests by asking the plug-in, and carries page events both ways. It talks
// only over the socket on fd 3 and quits when that closes.
//
// Only the program's own pages load (addresses under its root, served through the scheme), and only they
// get the bridge: every other navigation, new window, download and drop is refused.
//
// Arguments: --scheme NAME [--root ADDRESS] [--data FOLDER] [--background #RRGGBB]

#include "../Frames.h"
#include "Bootstrap.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <deque>
#include <map>
#include <utility>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvel::webview;

namespace
{

struct Helper
{
    int fd = channelFd;
    std::string scheme = "orvel";
    std::string root;   // the program's own pages: addresses starting with it
    std::string dataFolder;
    std::string background = "#ffffff";

    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;

    std::string input, output;
    guint writeWatch = 0;
    std::uint32_t nextRequest = 1;
    std::map<std::uint32_t, WebKitURISchemeRequest*> pending;

    // A page that falls behind holds one state script in work and the newest one waiting.
    bool latestRunning = false;
    std::deque<std::pair<bool, std::string>> waiting;   // (state script, script)
};

Helper helper;

void quitHelper()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        _exit (0);
}

gboolean flushOutput (gint, GIOCondition, gpointer);

void writeSome()
{
    while (! helper.output.empty())
    {
        const auto n = ::send (helper.fd, helper.output.data(), helper.output.size(), MSG_NOSIGNAL);
        if (n > 0)
        {
            helper.output.erase (0, std::size_t (n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (helper.writeWatch == 0)
                helper.writeWatch = g_unix_fd_add (helper.fd, G_IO_OUT, flushOutput, nullptr);
            return;
        }
        quitHelper();
        return;
    }
}

gboolean flushOutput (gint, GIOCondition, gpointer)
{
    helper.writeWatch = 0;
    writeSome();
    return G_SOURCE_REMOVE;
}

// Writes never block: what the socket does not take now waits for it to drain.
void sendFrame (Frame type, const std::string& payload)
{
    helper.output += makeFrame (type, payload);
    if (helper.writeWatch == 0)
        writeSome();
}

void finishRequest (WebKitURISchemeRequest* request, unsigned status, const std::string& mime,
                    const char* body, std::size_t size)
{
    auto* bytes = g_bytes_new (body, size);
    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    auto* response = webkit_uri_scheme_response_new (stream, gint64 (size));
    webkit_uri_scheme_response_set_status (response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type (response, mime.c_str());

    // fetch() sees only the explicit headers, not the content type set above.
    auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append (headers, "Content-Type", mime.c_str());
    soup_message_headers_append (headers, "Content-Length", std::to_string (size).c_str());
    webkit_uri_scheme_response_set_http_headers (response, headers);

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);
}

void takeAnswer (const std::string& p)
{
    const std::size_t head = 4 + 2 + 2;
    if (p.size() < head)
        return;
    const auto id = getValue<std::uint32_t> (p.data());
    const auto status = getValue<std::uint16_t> (p.data() + 4);
    const auto mimeLength = getValue<std::uint16_t> (p.data() + 6);
    if (p.size() < head + mimeLength)
        return;

    auto it = helper.pending.find (id);
    if (it == helper.pending.end())
        return;
    auto* request = it->second;
    helper.pending.erase (it);

    const std::string mime (p, head, mimeLength);
    const auto bodyStart = head + mimeLength;
    finishRequest (request, status, mime, p.data() + bodyStart, p.size() - bodyStart);
    g_object_unref (request);
}

bool isOwn (const char* uri)
{
    return uri != nullptr && std::strncmp (uri, helper.root.c_str(), helper.root.size()) == 0;
}

void runScript (const std::string& script, GAsyncReadyCallback done)
{
    webkit_web_view_evaluate_javascript (helper.view, script.data(), gssize (script.size()),
                                         nullptr, nullptr, nullptr, done, nullptr);
}

void latestDone (GObject* view, GAsyncResult* result, gpointer);

// Scripts run in the order they came. While a state script is in work, later ones wait; a state script
// that arrives right behind a waiting one replaces it.
void runInOrder (bool latest, std::string script)
{
    if (helper.latestRunning)
    {
        auto& waiting = helper.waiting;
        if (latest && ! waiting.empty() && waiting.back().first)
            waiting.back().second = std::move (script);
        else
            waiting.emplace_back (latest, std::move (script));
        return;
    }
    helper.latestRunning = latest;
    runScript (script, latest ? latestDone : nullptr);
}

void latestDone (GObject* view, GAsyncResult* result, gpointer)
{
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (view), result, nullptr))
        g_object_unref (value);
    helper.latestRunning = false;
    while (! helper.latestRunning && ! helper.waiting.empty())
    {
        auto [latest, script] = std::move (helper.waiting.front());
        helper.waiting.pop_front();
        runInOrder (latest, std::move (script));
    }
}

// The plug-in's window handed the keyboard over to the page: the view takes the focus within its window and
// the page moves it to its first or last control. The script goes to the page at once, not behind a state
// script still in work, so that it comes before the next key.
void focusControl (bool last)
{
    gtk_widget_grab_focus (GTK_WIDGET (helper.view));
    runScript (std::string ("window.__JUCE__&&window.__JUCE__.focusControl(") + (last ? "true" : "false") + ");undefined",
               nullptr);
}

void handleFrame (Frame type, const std::string& payload)
{
    switch (type)
    {
        case Frame::answer: takeAnswer (payload); break;
        case Frame::script: runInOrder (false, payload); break;
        case Frame::latestScript: runInOrder (true, payload); break;
        case Frame::load: webkit_web_view_load_uri (helper.view, payload.c_str()); break;
        case Frame::focus: focusControl (payload == "last"); break;
        case Frame::quit: quitHelper(); break;
        default: break;
    }
}

gboolean readChannel (gint, GIOCondition condition, gpointer)
{
    char chunk[65536];
    for (;;)
    {
        const auto n = ::recv (helper.fd, chunk, sizeof (chunk), 0);
        if (n > 0)
        {
            helper.input.append (chunk, std::size_t (n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        quitHelper();   // the plug-in closed its end or went away
        return G_SOURCE_REMOVE;
    }

    Frame type;
    std::string payload;
    bool broken = false;
    while (takeFrame (helper.input, type, payload, broken))
        handleFrame (type, payload);
    if (broken || (condition & (G_IO_HUP | G_IO_ERR)) != 0)
    {
        quitHelper();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const auto id = helper.nextRequest++;
    helper.pending[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));

    // The path getter drops the query; the plug-in gets the whole address.
    std::string payload;
    putValue (payload, id);
    payload += webkit_uri_scheme_request_get_uri (request);
    sendFrame (Frame::request, payload);
}

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    if (! isOwn (webkit_web_view_get_uri (helper.view)))
        return;
    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;
    auto* text = jsc_value_to_string (value);
    sendFrame (Frame::event, text);
    g_free (text);
}

void onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED)
        sendFrame (Frame::loaded, {});
}

void onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer)
{
    sendFrame (Frame::webProcessGone, {});
    webkit_web_view_reload (view);
}

// An arrow key the page leaves alone (on a button, or before the page has placed its focus) would move GTK's
// focus out of the view and hand the keyboard to the plug-in's window, as Tab does; in a browser arrows never
// leave the page. Only Tab and Shift+Tab move between the page and the window.
void onMoveFocus (GtkWindow* window, GtkDirectionType direction, gpointer)
{
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        g_signal_stop_emission_by_name (window, "move-focus");
}

// Keeps the plug alive when the embedder lets it go, so the window can be embedded again.
gboolean onPlugDelete (GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// No browser menu: its entries (back, reload, open link, inspect) would leave the face.
gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    return TRUE;
}

// Navigations (links, scripts, forms, the plug-in's own loads, a dropped file or address) go ahead only
// to the program's own pages, in any frame; new windows never open and nothing downloads.
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    bool allowed = false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        allowed = isOwn (webkit_uri_request_get_uri (webkit_navigation_action_get_request (action)));
    }
    else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        allowed = webkit_response_policy_decision_is_mime_type_supported (WEBKIT_RESPONSE_POLICY_DECISION (decision));
    }

    if (allowed)
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);
    return TRUE;
}

GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

WebKitWebContext* makeContext()
{
    WebKitWebsiteDataManager* data = nullptr;
    if (helper.dataFolder.empty())
    {
        data = webkit_website_data_manager_new_ephemeral();
    }
    else
    {
        const auto cache = helper.dataFolder + "/cache";
        data = webkit_website_data_manager_new ("base-data-directory", helper.dataFolder.c_str(),
                                                "base-cache-directory", cache.c_str(), nullptr);
    }
    auto* context = webkit_web_context_new_with_website_data_manager (data);
    g_object_unref (data);
    webkit_web_context_set_sandbox_enabled (context, FALSE);
    webkit_web_context_register_uri_scheme (context, helper.scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    return context;
}

WebKitUserContentManager* makeContentManager()
{
    auto* manager = webkit_user_content_manager_new();
    const auto signal = std::string ("script-message-received::") + bridgeHandlerName;
    g_signal_connect (manager, signal.c_str(), G_CALLBACK (onScriptMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler (manager, bridgeHandlerName);
    const auto ownPages = helper.root + "*";
    const char* const allowed[] = { ownPages.c_str(), nullptr };
    auto* script = webkit_user_script_new (bootstrapScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script (manager, script);
    webkit_user_script_unref (script);
    return manager;
}

void makeView()
{
    auto* context = makeContext();
    auto* manager = makeContentManager();
    auto* settings = webkit_settings_new();
    // Accelerated compositing triples the web process's CPU on software-rendered displays.
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    helper.view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", manager, "settings", settings,
                                                 nullptr));
    g_object_unref (settings);
    g_object_unref (manager);
    g_object_unref (context);

    GdkRGBA colour;
    if (gdk_rgba_parse (&colour, helper.background.c_str()))
        webkit_web_view_set_background_color (helper.view, &colour);

    g_signal_connect (helper.view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (helper.view, "web-process-terminated", G_CALLBACK (onWebProcessTerminated), nullptr);
    g_signal_connect (helper.view, "context-menu", G_CALLBACK (onContextMenu), nullptr);
    g_signal_connect (helper.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (helper.view, "create", G_CALLBACK (onCreate), nullptr);
    gtk_drag_dest_unset (GTK_WIDGET (helper.view));   // files and addresses dropped on the face
}

void readArguments (int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--scheme")
            helper.scheme = argv[i + 1];
        else if (key == "--root")
            helper.root = argv[i + 1];
        else if (key == "--data")
            helper.dataFolder = argv[i + 1];
        else if (key == "--background")
            helper.background = argv[i + 1];
    }
    if (helper.root.empty())
        helper.root = helper.scheme + "://app/";
}

} // namespace

int main (int argc, char** argv)
{
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (fcntl (channelFd, F_GETFD) < 0)
        return 2;
    fcntl (channelFd, F_SETFL, fcntl (channelFd, F_GETFL) | O_NONBLOCK);
    readArguments (argc, argv);

    gdk_set_allowed_backends ("x11");   // GtkPlug exists only on X11
    if (! gtk_init_check (&argc, &argv))
        return 3;

    makeView();
    helper.plug = gtk_plug_new (0);
    g_signal_connect (helper.plug, "delete-event", G_CALLBACK (onPlugDelete), nullptr);
    g_signal_connect (helper.plug, "move-focus", G_CALLBACK (onMoveFocus), nullptr);
    gtk_container_add (GTK_CONTAINER (helper.plug), GTK_WIDGET (helper.view));
    gtk_widget_show_all (helper.plug);

    std::string windowId;
    putValue (windowId, static_cast<std::uint64_t> (gtk_plug_get_id (GTK_PLUG (helper.plug))));
    sendFrame (Frame::window, windowId);

    g_unix_fd_add (helper.fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), readChannel, nullptr);
    gtk_main();
    return 0;
}
