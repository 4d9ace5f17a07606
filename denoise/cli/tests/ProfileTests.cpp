// Learned, saved and loaded noise profiles, and listening to what is taken away.
#include "TestSupport.h"

#include <cmath>

namespace
{
using namespace tooltest;

constexpr double rate = 48000.0;

/** Steady noise alone for `leadIn` seconds, then a tone in the same noise, `seconds` in all. */
denoise::Sound noiseThenTone (double leadIn, double seconds, unsigned seed)
{
    auto s = noise (2, (int) (seconds * rate), rate, seed, 0.02);
    for (int i = (int) (leadIn * rate); i < s.audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            s.audio.addSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return s;
}

double rms (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += audio.getSample (ch, i) * (double) audio.getSample (ch, i);
    return std::sqrt (sum / ((to - from) * audio.getNumChannels()));
}

// A profile learned from a stretch, saved, loaded or learned from the file by name: the same sound each way.
TEST (Profiles, LearnedSavedAndLoadedProfilesGiveTheSameSound)
{
    Folder dir;
    save (dir / "in.wav", noiseThenTone (1.0, 3.0, 5u));

    const auto learned = tool ({ "in.wav", "learned.wav", "--learn", "0:1", "--save-profile", "noise.txt" }, dir.dir);
    ASSERT_EQ (0, learned.code) << learned.out;
    const auto text = (dir / "noise.txt").loadFileAsString().trim();
    EXPECT_TRUE (text.startsWith ("orvelprof1 48000.00 ")) << text.substring (0, 40);
    EXPECT_EQ (2051, juce::StringArray::fromTokens (text, " ", "").size());

    ASSERT_EQ (0, tool ({ "in.wav", "loaded.wav", "--profile", "noise.txt" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "in.wav", "from.wav", "--learn-from", "in.wav:0:1" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "in.wav", "adaptive.wav", "--noise", "adaptive" }, dir.dir).code);
    EXPECT_TRUE (contents (dir / "learned.wav") == contents (dir / "loaded.wav"));
    EXPECT_TRUE (contents (dir / "learned.wav") == contents (dir / "from.wav"));
    EXPECT_FALSE (contents (dir / "learned.wav") == contents (dir / "adaptive.wav"));

    // The lead-in is noise alone: the learned profile takes it down by most of the 12 dB of REDUCTION.
    const auto in = load (dir / "in.wav"), out = load (dir / "learned.wav");
    const int from = (int) (0.3 * rate), to = (int) (0.9 * rate);
    EXPECT_LT (rms (out.audio, from, to), 0.35 * rms (in.audio, from, to));
}

// A pass that heard nothing or too little fails in words that name the file and the stretch; no output is made.
TEST (Profiles, APassThatHeardTooLittleIsAnErrorNamingTheFile)
{
    Folder dir;
    save (dir / "in.wav", noiseThenTone (1.0, 3.0, 6u));
    denoise::Sound silent;
    silent.sampleRate = rate;
    silent.audio.setSize (1, (int) rate * 2);
    silent.audio.clear();
    save (dir / "silent.wav", silent);
    (dir / "junk.txt").replaceWithText ("orvelprof1 48000 1 2 3");

    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] {
        { { "silent.wav", "out.wav", "--learn", "0:1" },
          "denoise: nothing was heard in 0:1 s of silent.wav to learn the noise from (is it digital silence?)\n" },
        { { "in.wav", "out.wav", "--learn", "0.5:0.8" },
          "denoise: 0.5:0.8 s of in.wav is too short to learn the noise from: 0.30 s heard, 0.50 s needed\n" },
        { { "in.wav", "out.wav", "--learn", "2:4" },
          "denoise: the noise stretch 2:4 s reaches past the end of in.wav (3.00 s long)\n" },
        { { "in.wav", "out.wav", "--learn-from", "silent.wav" },
          "denoise: nothing was heard in silent.wav to learn the noise from (is it digital silence?)\n" },
        { { "in.wav", "out.wav", "--profile", "junk.txt" },
          "denoise: junk.txt is not a noise profile (one written by --save-profile)\n" },
        { { "in.wav", "out.wav", "--profile", "none.txt" }, "" },
    };
    for (const auto& c : cases)
    {
        const auto run = tool (c.args, dir.dir);
        EXPECT_EQ (1, run.code) << c.args.joinIntoString (" ");
        if (*c.message != '\0')
            EXPECT_EQ (juce::String (c.message), run.out);
        EXPECT_FALSE ((dir / "out.wav").exists()) << c.args.joinIntoString (" ");
    }
}

// What --listen writes is what the reducer takes away: with the result it adds up to the input.
TEST (Profiles, ListeningGivesWhatTheResultLacks)
{
    Folder dir;
    save (dir / "in.wav", noiseThenTone (1.0, 2.0, 7u));
    ASSERT_EQ (0, tool ({ "in.wav", "result.wav", "--float" }, dir.dir).code);
    ASSERT_EQ (0, tool ({ "in.wav", "removed.wav", "--float", "--listen" }, dir.dir).code);
    const auto in = load (dir / "in.wav"), result = load (dir / "result.wav"), removed = load (dir / "removed.wav");
    ASSERT_EQ (in.audio.getNumSamples(), removed.audio.getNumSamples());
    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) (0.4 * rate); i < in.audio.getNumSamples(); ++i)
            largest = std::max (largest, (double) std::abs (result.audio.getSample (ch, i) + removed.audio.getSample (ch, i)
                                                            - in.audio.getSample (ch, i)));
    EXPECT_LT (largest, 1e-5);
    EXPECT_GT (rms (removed.audio, (int) (0.4 * rate), (int) rate), 0.01);
}

} // namespace
