/*
 * Runs the engine through learning, a learned profile, listening and changed settings with an
 * allocation watch around process() alone, and expects the watch to count nothing.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <ThreadWatch.h>

using namespace denoise::test;

TEST (Realtime, ProcessingAllocatesNothing)
{
    Rig rig;
    rig.set (fxp::MODE, 0.0f);
    auto warm = noise (48000, 0.01f, 1);
    // This block goes through before the watch is reset, so what the first windows set up is not
    // counted.
    rig.process (warm);

    // Every audio-side path: learning, a learned profile, listening, a quality change, new settings.
    std::vector<Stereo> parts;
    for (unsigned i = 0; i < 8; ++i)
        parts.push_back (noise (24000, 0.01f, 10 + i));

    orvel::watch::reset();
    auto process = [&] (Stereo& part)
    {
        // Watches this block only: say() and set(), called between blocks, stay outside the count.
        const orvel::watch::WatchedScope audioThread;
        rig.process (part);
    };
    rig.say ("learn", true);
    process (parts[0]);
    process (parts[1]);
    rig.say ("learn", false);
    process (parts[2]);
    rig.say ("listen", true);
    process (parts[3]);
    rig.set (fxp::QUALITY, 2.0f);
    rig.set (fxp::SMOOTHING, 20.0f);
    rig.set (fxp::REDUCTION, 30.0f);
    rig.set (fxp::TILT, 50.0f);
    process (parts[4]);
    rig.say ("listen", false);
    process (parts[5]);

    const auto seen = orvel::watch::seen();
    EXPECT_EQ (seen.all(), 0) << orvel::watch::blame (seen, (const void*) &noise).describe (orvel::watch::Party::ownCode);
    // Without a profile the blocks after learning would not have run the learned path.
    EXPECT_TRUE ((bool) rig.report()->getProperty ("prof"));
}
