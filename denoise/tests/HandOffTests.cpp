// The denoiser's hand-offs between the audio thread and the message thread, with both running at once:
// profiles given by the face and by saved states, learning results, the face's switches and the report.
// Run under ThreadSanitizer too (scripts/sanitized tsan), which checks every access in between.
#include "EngineHarness.h"

#include <Profile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace denoise::test;

TEST (HandOffs, ProfilesResultsAndReportsCrossWhileAudioRuns)
{
    Rig rig (48000.0, 256);
    rig.set (fxp::MODE, 0.0f);   // Learned: a profile given reaches the gain rule
    std::vector<float> db ((size_t) denoise::PROFILE_POINTS, -70.0f);
    const auto given = denoise::profileText (db.data(), 48000.0);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        auto sound = noise (256 * 8, 0.05f, 3);
        while (! stop.load())
        {
            auto block = sound;
            rig.process (block);
            for (size_t i = 0; i < block.size(); ++i)
                if (! std::isfinite (block.l[i]) || ! std::isfinite (block.r[i]))
                    finite = false;
        }
    });

    int profilesSaved = 0;
    for (int round = 0; round < 300; ++round)
    {
        switch (round % 6)
        {
            case 0: rig.say ("learn", true); break;
            case 1: rig.engine.restoreState (given); break;
            case 2: rig.say ("learn", false); break;
            case 3: rig.engine.restoreState ({}); break;
            case 4: rig.say ("listen", round % 12 == 4); break;
            default: break;
        }
        const auto report = rig.report();
        EXPECT_TRUE (std::isfinite ((double) report->getProperty ("reduction")));
        const auto text = rig.engine.saveState();
        std::vector<float> back ((size_t) denoise::PROFILE_POINTS);
        double fs = 0.0;
        if (text.isNotEmpty())
        {
            EXPECT_EQ (denoise::readProfileText (text, back.data(), fs), denoise::StateText::take);
            ++profilesSaved;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GT (profilesSaved, 0);
}
