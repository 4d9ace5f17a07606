// The web view with its real helper and WebKit on a (virtual) display: only the program's own pages load and
// get the bridge, whatever a page, the plug-in or a drop asks for; a stream of state events does not pile
// up while the page is busy, and no other event is ever dropped.
#include <webview/WebBrowserComponent.h>

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <DisplayApp.h>

#include <iostream>

namespace
{

using orvel::WebBrowserComponent;

// Reports each load ("up"), answers pings with its address, runs what it is sent, and blocks on request.
const char* const testPage = R"(<!DOCTYPE html><html><body><script>
var b = window.__JUCE__.backend, states = [];
b.addEventListener('run', function (d) { eval(d.code); });
b.addEventListener('ping', function (d) { b.emitEvent('pong', { n: d.n, href: location.href, frames: window.frames.length }); });
b.addEventListener('state', function (d) { states.push(d.n); });
b.addEventListener('block', function (d) { var end = Date.now() + d.ms; while (Date.now() < end) {} });
b.addEventListener('report', function () { b.emitEvent('states', { list: states }); });
b.addEventListener('burst', function (d) { for (var i = 0; i < d.count; i++) b.emitEvent('burst', { n: i }); });
b.emitEvent('up', { href: location.href });
</script></body></html>)";

using orvel::test::runFor;
using orvel::test::runUntil;

std::optional<WebBrowserComponent::Resource> html (const char* text)
{
    WebBrowserComponent::Resource r;
    const auto* bytes = reinterpret_cast<const std::byte*> (text);
    r.data.assign (bytes, bytes + std::strlen (text));
    r.mimeType = "text/html";
    return r;
}

struct WebViewRules : ::testing::Test
{
    juce::Component window;
    std::unique_ptr<WebBrowserComponent> web;
    juce::StringArray loads;                 // the address of every page that came up with the bridge
    std::vector<juce::var> pongs, bursts;
    juce::var states;

    void SetUp() override
    {
        const auto listen = [this] (const char* id, std::function<void (const juce::var&)> f)
        {
            return std::make_pair (juce::Identifier (id), std::move (f));
        };
        auto options = WebBrowserComponent::Options {}
                           .withNativeIntegrationEnabled()
                           .withResourceProvider ([] (const juce::String& path)
                           {
                               return path == "/" || path == "/second.html" ? html (testPage) : std::nullopt;
                           })
                           .withLatestOnlyEvent ("state");
        for (auto& [id, f] : { listen ("up", [this] (const juce::var& v) { loads.add (v["href"].toString()); }),
                               listen ("pong", [this] (const juce::var& v) { pongs.push_back (v); }),
                               listen ("burst", [this] (const juce::var& v) { bursts.push_back (v); }),
                               listen ("states", [this] (const juce::var& v) { states = v["list"]; }) })
            options = options.withEventListener (id, f);

        window.setBounds (0, 0, 600, 400);
        web = std::make_unique<WebBrowserComponent> (options);
        web->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*web);
        window.addToDesktop (0);
        window.setVisible (true);
        web->goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (runUntil ([this] { return ! loads.isEmpty(); }, 30000)) << "the page did not come up";
    }

    void TearDown() override
    {
        web.reset();
        window.removeFromDesktop();
    }

    void run (const juce::String& code)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("code", code);
        web->emitEventIfBrowserIsVisible ("run", juce::var (o));
    }

    void send (const char* id, const char* key, int value)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (key, value);
        web->emitEventIfBrowserIsVisible (id, juce::var (o));
    }

    // The page's answer to a ping (its address and frames), or nothing when it does not answer.
    juce::var ping (int n)
    {
        send ("ping", "n", n);
        const auto answered = [this, n] { return ! pongs.empty() && (int) pongs.back()["n"] == n; };
        return runUntil (answered, 5000) ? pongs.back() : juce::var();
    }
};

const auto root = WebBrowserComponent::getResourceProviderRoot();

// Every way away from the face is refused: the face stays loaded (no further load) and answers.
TEST_F (WebViewRules, NavigatingAwayLeavesTheFaceLoadedAndAnswering)
{
    const struct { const char* what; const char* code; } attempts[] = {
        { "address from script", "location.href = 'https://example.org/';" },
        { "a file from script", "location.assign('file:///etc/hostname');" },
        { "a data address", "location.href = 'data:text/html,<p>away</p>';" },
        { "a link", "var a = document.createElement('a'); a.href = 'file:///etc/'; document.body.appendChild(a); a.click();" },
        { "a form post", "var f = document.createElement('form'); f.method = 'post'; f.action = 'https://example.org/x';"
                         "document.body.appendChild(f); f.submit();" },
        { "a new window", "window.open('https://example.org/');" },
        { "a pop-up of an own page", "window.open('" "orvel://app/second.html" "', 'x', 'popup');" },
        { "a foreign frame", "var i = document.createElement('iframe'); i.src = 'file:///etc/hostname'; document.body.appendChild(i);"
                             "setTimeout(function () { i.remove(); }, 800);" },
    };
    int n = 0;
    for (const auto& attempt : attempts)
    {
        run (attempt.code);
        runFor (800);
        const auto answer = ping (++n);
        EXPECT_EQ (answer["href"].toString(), root) << attempt.what;
        EXPECT_EQ (loads.size(), 1) << attempt.what << ": " << loads.joinIntoString (" ");
    }

    // What a file or address dropped on the view makes WebKit do: load it. From the plug-in's side too.
    web->goToURL ("file:///etc/hostname");
    web->goToURL ("https://example.org/");
    runFor (1500);
    EXPECT_EQ (ping (++n)["href"].toString(), root) << "a dropped file or address";
    EXPECT_EQ (loads.size(), 1);
}

TEST_F (WebViewRules, OwnPagesLoadWithTheBridge)
{
    run ("location.href = 'second.html';");
    ASSERT_TRUE (runUntil ([this] { return loads.size() == 2; }, 10000));
    EXPECT_EQ (loads[1], root + "second.html");
    EXPECT_EQ (ping (1)["href"].toString(), root + "second.html");
}

// A busy page gets the newest state when it is free again, not every state sent meanwhile; every other
// event both ways arrives, in order.
TEST_F (WebViewRules, OnlyTheNewestStateWaitsForABusyPage)
{
    send ("block", "ms", 1500);
    runFor (100);
    for (int i = 0; i < 40; ++i)
    {
        send ("state", "n", i);
        runFor (25);
    }
    for (int i = 0; i < 10; ++i)
        send ("ping", "n", i);   // answered once the page is free: they wait, they are not dropped
    send ("burst", "count", 300);
    web->emitEventIfBrowserIsVisible ("report", {});
    ASSERT_TRUE (runUntil ([this] { return states.isArray() && bursts.size() == 300; }, 10000));

    const auto* list = states.getArray();
    ASSERT_FALSE (list->isEmpty());
    EXPECT_LE (list->size(), 3) << juce::JSON::toString (states, true);
    EXPECT_EQ ((int) list->getLast(), 39) << "the newest state arrives";
    ASSERT_EQ (pongs.size(), 10u) << "every ping sent while the page was busy is answered";
    for (size_t i = 0; i < pongs.size(); ++i)
        EXPECT_EQ ((int) pongs[i]["n"], (int) i) << "in order";
    for (size_t i = 0; i < bursts.size(); ++i)
        ASSERT_EQ ((int) bursts[i]["n"], (int) i) << "page events arrive, all and in order";
}

} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return orvel::test::runOnDisplay (argc, argv, [] (const juce::String&) { return RUN_ALL_TESTS(); });
}
