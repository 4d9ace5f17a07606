// Measures the web view on a real display: the time from creating it to the face's "ready", then the
// state stream at the editor's 33 ms period with a payload the size of the Lite's, sent to a page that
// echoes every event (rate, round trip, losses, CPU of this process, the helper and its web process).
//   orvel_editor_probe [seconds]       prints key=value lines; exit 1 when a measurement failed
#include <editor/EditorEvents.h>
#include <editor/ResourceProvider.h>
#include <editor/StateStream.h>
#include <OrvelShell.h>

#include <juce_gui_extra/juce_gui_extra.h>
#include <DisplayApp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <map>

namespace
{

using orvel::WebBrowserComponent;

const char* const echoPage = R"(<!DOCTYPE html><html><body style="background:#050506"><script>
var b = window.__JUCE__.backend;
b.addEventListener('ping', function (d) { b.emitEvent('pong', { n: d.n, size: JSON.stringify(d).length }); });
b.emitEvent('pong', { n: -1 });
</script></body></html>)";

using orvel::test::nowMs;
using orvel::test::runUntil;
using orvel::test::runFor;

// /proc files report a size of 0, so they are read as streams.
juce::String readProc (const juce::String& path)
{
    std::ifstream in (path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double cpuSeconds (const juce::String& procDir)
{
    const auto stat = readProc (procDir + "/stat");
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true);
    if (fields.size() < 13)
        return 0.0;
    // After the name: state is field 0, utime 11, stime 12 (clock ticks).
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK);
}

double cpuSeconds (int pid)
{
    return cpuSeconds ("/proc/" + juce::String (pid));
}

juce::Array<int> childrenOf (int pid)
{
    juce::Array<int> kids;
    // Processes come and go while /proc is read: errors end the listing instead of throwing.
    std::error_code error;
    for (std::filesystem::directory_iterator it ("/proc", error), end; ! error && it != end; it.increment (error))
    {
        const auto name = juce::String (it->path().filename().string());
        if (! name.containsOnly ("0123456789"))
            continue;
        const auto stat = readProc ("/proc/" + name + "/stat");
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true);
        if (fields.size() > 1 && fields[1].getIntValue() == pid)
            kids.add (name.getIntValue());
    }
    return kids;
}

juce::String nameOf (int pid)
{
    return readProc ("/proc/" + juce::String (pid) + "/comm").trim();
}

/** A window holding one web view. */
struct Host
{
    juce::Component window;
    std::unique_ptr<WebBrowserComponent> web;

    explicit Host (const WebBrowserComponent::Options& options)
    {
        window.setBounds (0, 0, 900, 560);
        web = std::make_unique<WebBrowserComponent> (options);
        web->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*web);
        window.addToDesktop (0);
        window.setVisible (true);
    }
};

int helperPid()
{
    for (auto pid : childrenOf ((int) getpid()))
        if (nameOf (pid).startsWith ("orvel-webview"))
            return pid;
    return -1;
}

/** Creation to the face's "ready" event, with the real page and provider. */
double measureStartup (orvel::ShellProcessor& proc)
{
    double readyAt = 0.0;
    const auto start = nowMs();
    Host host (WebBrowserComponent::Options {}
                   .withNativeIntegrationEnabled()
                   .withResourceProvider ([&proc] (const juce::String& path) { return orvel::serveResource (proc.config, path); })
                   .withEventListener ("orvel", [&] (const juce::var& v)
                   {
                       if (v["t"].toString() == "ready" && readyAt == 0.0)
                           readyAt = nowMs();
                   }));
    host.web->goToURL (WebBrowserComponent::getResourceProviderRoot());
    if (! runUntil ([&] { return readyAt > 0.0; }, 30000))
        return -1.0;
    return readyAt - start;
}

/** Runs the processor on noise at the pace of a 48 kHz, 512-sample audio device, so that every report
    carries fresh band levels as it does while a host plays. */
struct AudioThread
{
    orvel::ShellProcessor& proc;
    std::atomic<bool> running { true };
    std::atomic<int> tid { 0 };
    std::thread thread;

    explicit AudioThread (orvel::ShellProcessor& p) : proc (p), thread ([this] { run(); }) {}
    ~AudioThread() { running = false; thread.join(); }

    void run()
    {
        tid = (int) ::gettid();
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (7);
        auto next = nowMs();
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 512; ++s)
                    block.setSample (ch, s, 0.1f * (random.nextFloat() - 0.5f));
            proc.processBlock (block, midi);
            next += 512.0 * 1000.0 / 48000.0;
            juce::Thread::sleep (juce::jmax (0, (int) (next - nowMs())));
        }
    }
};

/** A state payload as the Lite sends it after some audio, tagged with a sequence number. */
juce::var statePayload (orvel::ShellProcessor& proc, int n)
{
    auto state = orvel::buildState (proc, false);
    state.getDynamicObject()->setProperty ("n", n);
    return state;
}

int measureStream (orvel::ShellProcessor& proc, double seconds)
{
    std::map<int, double> sentAt;
    std::vector<double> roundTrips;
    int received = 0, payloadSize = 0;
    bool pageUp = false;

    Host host (WebBrowserComponent::Options {}
                   .withNativeIntegrationEnabled()
                   .withResourceProvider ([] (const juce::String&)
                   {
                       WebBrowserComponent::Resource r;
                       const auto* text = reinterpret_cast<const std::byte*> (echoPage);
                       r.data.assign (text, text + std::strlen (echoPage));
                       r.mimeType = "text/html";
                       return std::optional<WebBrowserComponent::Resource> (r);
                   })
                   .withEventListener ("pong", [&] (const juce::var& v)
                   {
                       const int n = v["n"];
                       if (n < 0) { pageUp = true; return; }
                       if (auto it = sentAt.find (n); it != sentAt.end())
                           roundTrips.push_back (nowMs() - it->second);
                       payloadSize = v["size"];
                       ++received;
                   }));
    host.web->goToURL (WebBrowserComponent::getResourceProviderRoot());
    if (! runUntil ([&] { return pageUp; }, 30000))
        return 1;

    AudioThread audio (proc);
    runFor (200);

    // This probe's own loop polls; its cost without events is taken off the host's figure below.
    const auto idle0 = cpuSeconds ((int) getpid()), idleStart = nowMs();
    runFor (3000);
    const auto idlePercent = 100.0 * (cpuSeconds ((int) getpid()) - idle0) / ((nowMs() - idleStart) / 1000.0);

    const int helper = helperPid();
    juce::Array<int> pids { (int) getpid(), helper };
    pids.addArray (childrenOf (helper));
    std::map<int, double> cpu0;
    for (auto pid : pids)
        cpu0[pid] = cpuSeconds (pid);
    const auto audioTask = "/proc/" + juce::String (getpid()) + "/task/" + juce::String (audio.tid.load());
    const auto audio0 = cpuSeconds (audioTask);

    const auto start = nowMs();
    int sent = 0;
    struct Ticker : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } ticker;
    ticker.tick = [&]
    {
        sentAt[sent] = nowMs();
        host.web->emitEventIfBrowserIsVisible ("ping", statePayload (proc, sent));
        ++sent;
    };
    ticker.startTimer (orvel::ShellEditor::timerMs);
    runFor (seconds * 1000.0);
    ticker.stopTimer();
    runUntil ([&] { return received >= sent; }, 2000);
    const auto elapsed = (nowMs() - start) / 1000.0;

    std::sort (roundTrips.begin(), roundTrips.end());
    const auto at = [&] (double q) { return roundTrips.empty() ? -1.0 : roundTrips[(size_t) (q * (roundTrips.size() - 1))]; };
    std::cout << "stream_sent=" << sent << "\nstream_received=" << received
              << "\nstream_rate_hz=" << received / elapsed << "\npayload_bytes=" << payloadSize
              << "\nround_trip_median_ms=" << at (0.5) << "\nround_trip_p95_ms=" << at (0.95) << "\n";
    const auto audioPercent = 100.0 * (cpuSeconds (audioTask) - audio0) / elapsed;
    std::cout << "cpu_percent_host_audio_thread=" << audioPercent << "\n";
    for (auto pid : pids)
    {
        auto percent = 100.0 * (cpuSeconds (pid) - cpu0[pid]) / elapsed;
        if (pid == (int) getpid())
            percent -= idlePercent;    // the host's share of the stream alone (audio and polling taken off)
        std::cout << "cpu_percent_" << nameOf (pid).replaceCharacter (' ', '_') << "=" << percent << "\n";
    }
    return received == sent && sent > 0 ? 0 : 1;
}

int probe (double seconds)
{
    orvel::ShellProcessor proc;
    proc.setRateAndBufferSizeDetails (48000.0, 512);
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int i = 0; i < 200; ++i)   // about two seconds of noise, so the report carries its bands
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
                block.setSample (ch, s, 0.1f * (random.nextFloat() - 0.5f));
        proc.processBlock (block, midi);
    }
    runFor (200);

    const auto startup = measureStartup (proc);
    std::cout << "startup_to_ready_ms=" << startup << "\n";
    if (startup < 0.0)
        return 1;
    runFor (300);   // the first view's helper is gone before the next starts
    return measureStream (proc, seconds);
}

} // namespace

int main (int argc, char** argv)
{
    return orvel::test::runOnDisplay (argc, argv, [] (const juce::String& arguments)
    {
        return probe (arguments.isEmpty() ? 10.0 : arguments.getDoubleValue());
    });
}
