// Whole-product real-time safety: in steady state the processor's processBlock neither allocates, waits,
// sleeps nor writes, as the thread watch sees it.

#include <ThreadWatch.h>
#include <OrvelShell.h>
#include <Product.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>


namespace
{

void fill (juce::AudioBuffer<float>& buffer, std::mt19937& rng, float level)
{
    std::normal_distribution<float> g (0.0f, level);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, g (rng) + (i % 97 == 0 ? 0.3f : 0.0f));
}

void setPlain (orvel::ShellProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    ASSERT_NE (nullptr, param);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void setFaceSwitch (orvel::ShellProcessor& proc, const char* key, bool on)
{
    auto* msg = new juce::DynamicObject();
    msg->setProperty ("type", "set");
    msg->setProperty ("k", key);
    msg->setProperty ("v", on);
    proc.engine->message (juce::var (msg));
}

// One product's processor under a watched audio thread, settings changed from the host as it plays; the
// full edition also learns a profile (which its Learned noise then uses), listens, and changes its quality.
void expectRealtimeSafe (const std::function<orvel::Config()>& describe, bool full)
{
    for (const int channels : { 2, 1 })
    {
        orvel::ShellProcessor proc (describe);
        auto layout = proc.getBusesLayout();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.getMainInputChannelSet() = set;
        layout.getMainOutputChannelSet() = set;
        ASSERT_TRUE (proc.setBusesLayout (layout));

        constexpr int block = 512;
        proc.prepareToPlay (48000.0, block);
        ASSERT_EQ (2048, proc.getLatencySamples()) << "the real denoiser at the Balanced window";
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        std::mt19937 rng (42);

        // Warm up: a few seconds of sound bring every lazily made table and tracker into use.
        for (int i = 0; i < 400; ++i)
        {
            fill (buffer, rng, 0.02f);
            proc.processBlock (buffer, midi);
        }

        // The message thread polls the engine meanwhile, as the editor and the timer do.
        std::atomic<bool> stop { false };
        std::thread message ([&] {
            while (! stop.load())
            {
                juce::DynamicObject data;
                proc.engine->report (data);
                proc.engine->idle (proc.readParams().data());
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        orvel::watch::reset();
        for (int i = 0; i < 600; ++i)
        {
            if (i == 200)
                setPlain (proc, "reduction", 30.0f);
            if (i == 300)
                setPlain (proc, "threshold", -6.0f);
            if (i == 400)
                setPlain (proc, "bypass", 1.0f);
            if (i == 450)
                setPlain (proc, "bypass", 0.0f);
            if (full && i == 50)
                setFaceSwitch (proc, "learn", true);
            if (full && i == 150)
                setFaceSwitch (proc, "learn", false);
            if (full && i == 250)
                setFaceSwitch (proc, "listen", true);
            if (full && i == 350)
                setFaceSwitch (proc, "listen", false);
            if (full && i == 470)
                setPlain (proc, "quality", 2.0f);
            fill (buffer, rng, i < 500 ? 0.02f : 0.0f);
            juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), channels, i % 3 == 0 ? block : block - 37);
            const orvel::watch::WatchedScope audioThread;
            proc.processBlock (io, midi);
        }
        stop = true;
        message.join();

        const auto seen = orvel::watch::seen();
        EXPECT_EQ (0, seen.all()) << channels << " channel(s): "
                                  << orvel::watch::blame (seen, (const void*) &fill).describe (orvel::watch::Party::ownCode);
        if (full)
        {
            proc.engine->idle (proc.readParams().data());
            EXPECT_TRUE (proc.engine->saveState().startsWith ("orvelprof1 ")) << "the watched stretch learned a profile";
        }
    }
}

TEST (ProductRealtime, SteadyStateProcessBlockNeitherAllocatesNorWaits)
{
    expectRealtimeSafe (orvel::describePlugin, false);
}

TEST (ProductRealtime, FullEditionLearningAndListeningNeitherAllocatesNorWaits)
{
    expectRealtimeSafe (denoise::describeFullProduct, true);
}

} // namespace
