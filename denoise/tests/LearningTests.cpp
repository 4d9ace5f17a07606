/*
 * Tests how the engine learns a noise profile and passes it on. Switching learning on makes the
 * audio side gather windows of sound into segments; switching it off turns them into a profile or
 * a failure notice, which comes out in the next report. A profile can also arrive as a message or
 * as saved text, and is then held both for saving and for the audio side. The audio side takes up
 * a change when sound runs, which is why tests play a window before looking.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

using namespace denoise::test;

namespace
{
constexpr int hop = 512;   // Balanced at 48 kHz

/** A Balanced engine at 48 kHz, warmed on noise so that every following window is heard; learning runs
    for exactly the given number of windows. */
struct Learning : testing::Test
{
    Rig rig;
    // Moves on with each play, so a test's stretches of noise differ from one another, while the
    // sequence is the same from run to run.
    unsigned seed = 100;

    void play (int windows, float amplitude = 0.01f)
    {
        auto s = noise ((size_t) (windows * hop), amplitude, seed++);
        rig.process (s);
    }

    void learn (int windows)
    {
        play (20);
        rig.say ("learn", true);
        play (windows);
        rig.say ("learn", false);
        // One more window lets the engine notice that learning has ended and finish the pass
        // before a test asks for the outcome.
        play (1);
    }

    // Takes the pending posts with a new report. A post is handed out once, so calling
    // rig.report() first would lose it for the test.
    juce::Array<juce::var> posts()
    {
        const auto report = rig.report();
        const auto* list = report->getProperty ("post").getArray();
        return list != nullptr ? *list : juce::Array<juce::var>();
    }

    void send (juce::var msg) { rig.engine.message (msg); }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [key, value] : fields)
            o->setProperty (key, value);
        return juce::var (o);
    }
};
} // namespace

TEST_F (Learning, OutcomeDependsOnHowMuchWasHeard)
{
    learn (3);
    auto p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_EQ (p[0]["type"].toString(), "profile");
    EXPECT_TRUE ((bool) p[0]["empty"]);
    EXPECT_FALSE (p[0].hasProperty ("short"));

    learn (45);   // 0.480 s: below 0.5 s less one hop
    p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_TRUE ((bool) p[0]["empty"]);
    EXPECT_TRUE ((bool) p[0]["short"]);
    EXPECT_NEAR ((double) p[0]["seconds"], 45 * 512 / 48000.0, 1e-6);
    EXPECT_EQ ((double) p[0]["need"], 0.5);
    EXPECT_FALSE ((bool) rig.report()->getProperty ("prof"));

    // The limit is 0.5 - 512 / 48000 = 0.4893 s, which lies between 45 windows (0.4800) and 46
    // (0.4907). The seconds count this pass alone, not the failed ones before it.
    learn (46);   // 0.491 s: enough
    p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_FALSE (p[0].hasProperty ("empty"));
    EXPECT_EQ ((double) p[0]["fs"], 48000.0);
    EXPECT_EQ (p[0]["db"].size(), denoise::PROFILE_POINTS);
    EXPECT_NEAR ((double) p[0]["seconds"], 46 * 512 / 48000.0, 1e-6);
    const auto report = rig.report();
    EXPECT_TRUE ((bool) report->getProperty ("prof"));
    EXPECT_FALSE ((bool) report->getProperty ("auto"));   // mode Learned, profile held
    EXPECT_NEAR ((double) report->getProperty ("learnT"), 46 * 512 / 48000.0, 1e-6);
}

TEST_F (Learning, ReportShowsLearningWhileItRuns)
{
    play (20);
    rig.say ("learn", true);
    play (10);
    const auto report = rig.report();
    EXPECT_TRUE ((bool) report->getProperty ("learning"));
    EXPECT_NEAR ((double) report->getProperty ("learnT"), 10 * 512 / 48000.0, 1e-6);
    EXPECT_EQ ((double) report->getProperty ("reduction"), 0.0);   // the sound passes while learning
}

TEST_F (Learning, SegmentsCloseAndJoin)
{
    play (20);
    rig.say ("learn", true);
    // Segments start at 4 windows, so 128 windows close 32 of them. Joining in pairs leaves 16 of
    // 8 windows each.
    play (4 * 32);
    EXPECT_EQ (rig.engine.inUse()->ns, 16);   // the 32nd segment joined them in pairs
    EXPECT_EQ (rig.engine.inUse()->sLen, 8);
    play (8);
    EXPECT_EQ (rig.engine.inUse()->ns, 17);
}

TEST (LearningSegments, AnOpenSegmentAtLeastHalfFullCounts)
{
    // Fine at 8 kHz: 10 windows of 128 ms are long enough to learn from.
    Rig rig (8000.0, 1024);
    // At this rate a hop is 1024 samples, so the lengths below, given as multiples of 1024, are
    // counts of windows.
    rig.set (fxp::QUALITY, 2.0f);
    auto before = noise (20 * 1024, 0.01f, 1);
    rig.process (before);
    rig.say ("learn", true);
    // 10 windows fill two segments of 4 and leave 2 in the open one.
    auto heard = noise (10 * 1024, 0.01f, 2);
    rig.process (heard);
    EXPECT_EQ (rig.engine.inUse()->ns, 2);   // closed after windows 4 and 8
    rig.say ("learn", false);
    auto after = noise (1024, 0.01f, 3);
    rig.process (after);
    EXPECT_EQ (rig.engine.inUse()->ns, 3);   // the open one of 2 windows: 2 * 2 >= 4
    EXPECT_TRUE ((bool) rig.report()->getProperty ("prof"));
}

TEST_F (Learning, ASegmentWithAClickIsLeftOut)
{
    auto profileOf = [this] (bool click)
    {
        play (20);
        rig.say ("learn", true);
        for (int i = 0; i < 80; ++i)
        {
            auto s = noise ((size_t) hop, 0.01f, 500 + (unsigned) i);   // the same noise both times
            // A window is four hops long, so the click sounds in several successive windows and
            // not only in this one.
            if (click && i == 30)
                s.l[100] = s.r[100] = 0.9f;
            rig.process (s);
        }
        rig.say ("learn", false);
        play (1);
        const auto p = posts();
        // An absent post gives a void var, whose size is 0, so for the clicked pass the size check
        // stops the test before any point is read.
        return p.isEmpty() ? juce::var() : p[0]["db"];
    };
    const auto clean = profileOf (false);
    const auto clicked = profileOf (true);
    ASSERT_EQ (clicked.size(), denoise::PROFILE_POINTS);
    for (int i = 0; i < denoise::PROFILE_POINTS; ++i)
        ASSERT_NEAR ((double) clicked[i], (double) clean[i], 1.5) << i;
}

TEST_F (Learning, ProfileSurvivesSaveRestoreAndPrepare)
{
    learn (60);
    const auto text = rig.engine.saveState();
    ASSERT_TRUE (text.startsWith ("orvelprof1 48000.00 "));

    Rig other (96000.0);
    other.engine.restoreState (text);
    EXPECT_EQ (other.engine.saveState(), text);   // the face copy at once
    other.engine.prepare (96000.0, 512, 2);       // the audio side takes it when it starts
    auto s = noise (4096, 0.01f, 9);
    other.process (s);
    EXPECT_TRUE ((bool) other.report()->getProperty ("prof"));
    // A profile learned at 48 kHz: bins above 24 kHz read its last point.
    const auto* w = other.engine.inUse();
    // The last field of the text is the last point in dB. noise holds power, hence the division by
    // 10 and not 20: -80 dB would be 1e-8.
    EXPECT_DOUBLE_EQ (w->noise[w->half], std::pow (10.0, (double) text.fromLastOccurrenceOf (" ", false, false).getFloatValue() / 10.0));

    other.engine.restoreState ({});   // a state without a profile clears it
    EXPECT_TRUE (other.engine.saveState().isEmpty());
    other.process (s);
    EXPECT_FALSE ((bool) other.report()->getProperty ("prof"));
}

TEST_F (Learning, BadStateTextKeepsOrClearsAsItShould)
{
    learn (60);
    const auto text = rig.engine.saveState();
    // A rate of 7999 is refused and the held profile stays. A doubled space before the negative
    // values, tried next, counts as no profile and clears it.
    rig.engine.restoreState (text.replace ("orvelprof1 48000.00", "orvelprof1 7999.00"));
    play (1);
    EXPECT_EQ (rig.engine.saveState(), text);
    EXPECT_TRUE ((bool) rig.report()->getProperty ("prof"));

    rig.engine.restoreState (text.replace (" -", "  -"));
    play (1);
    EXPECT_TRUE (rig.engine.saveState().isEmpty());
    EXPECT_FALSE ((bool) rig.report()->getProperty ("prof"));
}

TEST_F (Learning, WantProfileAnswers)
{
    send (object ({ { "type", "wantProfile" } }));
    auto p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_TRUE ((bool) p[0]["none"]);
    EXPECT_TRUE (posts().isEmpty());   // answered once

    learn (60);
    send (object ({ { "type", "wantProfile" } }));
    p = posts();   // the learned profile, with seconds; the request stays
    ASSERT_EQ (p.size(), 1);
    EXPECT_TRUE (p[0].hasProperty ("seconds"));
    p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_TRUE ((bool) p[0]["quiet"]);
    EXPECT_EQ (p[0]["db"].size(), denoise::PROFILE_POINTS);

    // Sent before the pass, so that both answers are waiting when posts() asks for a report;
    // learn() itself reads none.
    send (object ({ { "type", "wantProfile" } }));
    learn (3);   // a failed pass and a request in one report: the failure first
    p = posts();
    ASSERT_EQ (p.size(), 2);
    EXPECT_TRUE ((bool) p[0]["empty"]);
    EXPECT_TRUE ((bool) p[1]["quiet"]);
}

TEST_F (Learning, ProfileMessages)
{
    juce::Array<juce::var> db;
    for (int i = 0; i < denoise::PROFILE_POINTS; ++i)
        db.add (-80.0);
    db.set (0, 75.5);
    db.set (1, -250.0);
    db.set (2, 3.456);
    db.set (3, -3.456);
    db.set (4, 0.125);
    send (object ({ { "type", "profile" }, { "fs", 44100.0 }, { "db", db } }));
    send (object ({ { "type", "wantProfile" } }));
    auto p = posts();
    ASSERT_EQ (p.size(), 1);
    EXPECT_EQ ((double) p[0]["fs"], 44100.0);
    // Values are limited to -200..60 dB and rounded to hundredths: 75.5 gives 60, -250 gives -200
    // and 0.125 gives 0.13.
    const float expected[] = { 60.0f, -200.0f, 3.46f, -3.46f, 0.13f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ ((double) p[0]["db"][i], (double) expected[i]) << i;
    play (1);
    EXPECT_TRUE ((bool) rig.report()->getProperty ("prof"));

    const auto before = rig.engine.saveState();
    struct Bad { const char* what; juce::var msg; };
    auto changed = [&] (int at, juce::var v) { auto copy = db; copy.set (at, v); return copy; };
    juce::Array<juce::var> shortDb (db);
    shortDb.removeLast();
    // A value somewhat out of range is limited, as 75.5 was above, but 1e6, NaN or text refuses
    // the whole message. Each row must leave the held profile as it is.
    const Bad bad[] = {
        { "1e6", object ({ { "type", "profile" }, { "fs", 48000.0 }, { "db", changed (9, 1e6) } }) },
        { "NaN", object ({ { "type", "profile" }, { "fs", 48000.0 }, { "db", changed (9, std::nan ("")) } }) },
        { "text", object ({ { "type", "profile" }, { "fs", 48000.0 }, { "db", changed (9, "loud") } }) },
        { "2048", object ({ { "type", "profile" }, { "fs", 48000.0 }, { "db", shortDb } }) },
        { "no fs", object ({ { "type", "profile" }, { "db", db } }) },
        { "fs 768001", object ({ { "type", "profile" }, { "fs", 768001.0 }, { "db", db } }) },
        { "other type", object ({ { "type", "profiles" }, { "clear", true } }) },
        { "not an object", juce::var ("profile") },
        { "other key", object ({ { "type", "set" }, { "k", "learning" }, { "v", true } }) },
    };
    for (const auto& row : bad)
    {
        send (row.msg);
        play (1);
        EXPECT_EQ (rig.engine.saveState(), before) << row.what;
        EXPECT_TRUE ((bool) rig.report()->getProperty ("prof")) << row.what;
    }

    // clear wins even with a complete profile beside it.
    send (object ({ { "type", "profile" }, { "clear", true }, { "fs", 48000.0 }, { "db", db } }));
    play (1);
    EXPECT_TRUE (rig.engine.saveState().isEmpty());
    EXPECT_FALSE ((bool) rig.report()->getProperty ("prof"));
}

TEST_F (Learning, APassAcrossAQualityChangeLearnsOnlyWhatItHeard)
{
    auto meanDb = [] (const juce::var& db)
    {
        double sum = 0.0;
        for (const auto& v : *db.getArray())
            sum += (double) v;
        return sum / db.size();
    };

    // An earlier pass in Balanced, on noise 20 dB louder, leaves its segments there.
    play (20, 0.1f);
    // The 120 windows make 30 segments of 4, which is below the 32 that would join them in pairs.
    rig.say ("learn", true);
    play (120, 0.1f);
    rig.say ("learn", false);
    play (1, 0.1f);
    // Also takes the first pass's post away, so that the later call finds only the second's.
    ASSERT_EQ (posts().size(), 1);

    // The next pass begins in Fast and moves to Balanced.
    rig.set (fxp::QUALITY, 0.0f);
    play (20);
    rig.say ("learn", true);
    play (10);
    rig.set (fxp::QUALITY, 1.0f);
    play (60);
    rig.say ("learn", false);
    play (1);
    const auto p = posts();
    ASSERT_EQ (p.size(), 1);
    ASSERT_EQ (p[0]["db"].size(), denoise::PROFILE_POINTS);

    // The same quiet noise learned by a fresh engine in Balanced.
    Rig fresh;
    // Each row plays first and then sets the switch: 20 windows to warm up, learning on, 60
    // windows, learning off, then one window to finish. The last switch changes nothing.
    for (const auto& [windows, learn] : { std::pair (20, true), std::pair (60, false), std::pair (1, false) })
    {
        auto s = noise ((size_t) (windows * hop), 0.01f, seed++);
        fresh.process (s);
        fresh.say ("learn", learn);
    }
    // Copies the var, since the report it came from may be gone at the end of the line.
    const auto reference = fresh.report()->getProperty ("post");
    ASSERT_EQ (reference.size(), 1);
    // Segments left over from the loud pass, 20 dB higher, would pull the first mean up.
    EXPECT_NEAR (meanDb (p[0]["db"]), meanDb (reference[0]["db"]), 1.0);
}
