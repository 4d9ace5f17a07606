/*
 * Checks orvel::Lite, which turns a short list of values into an engine's full parameter block,
 * and orvel::LiteEngine, which wraps an engine and feeds it that block. A recording engine sits
 * inside the wrapper, so a test calls the wrapper and then reads what arrived inside. Calls that
 * take parameters must arrive expanded, the others unchanged.
 */
#include <engine/Lite.h>
#include <engine/OrvelConfig.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Records the full blocks and calls it receives.
class Spy : public orvel::Engine
{
public:
    void prepare (double rate, int block, int channels) override { prepared = { rate, (double) block, (double) channels }; }
    void process (juce::AudioBuffer<float>&, const float* p, const orvel::HostInfo& h) override
    {
        // Ten values are copied out, the size of the recipe's base, so that a test can compare
        // them after the call has returned.
        processed.assign (p, p + 10);
        host = h;
    }
    double tailSeconds (const float* p) const override { return p[0]; }
    int latencySamples() const override { return 777; }
    int latencyHint (const float* p) override
    {
        hinted.assign (p, p + 10);
        return 2048;
    }
    void idle (const float* p) override { idled.assign (p, p + 10); }
    void report (juce::DynamicObject& data) override { data.setProperty ("spy", 1); }
    void setSidechain (const float* l, const float* r) override { side = { l, r }; }
    void message (const juce::var& msg) override { messages.add (msg); }
    juce::String saveState() override { return state; }
    void restoreState (const juce::String& text) override { restored = text; }

    std::vector<double> prepared;
    std::vector<float> processed, hinted, idled;
    orvel::HostInfo host;
    std::pair<const float*, const float*> side { nullptr, nullptr };
    juce::Array<juce::var> messages;
    // restored starts with a text of its own, so a restore with empty text can be told from no
    // restore at all.
    juce::String state = "orvelprof1 48000 -90 -91", restored = "untouched";
};

// A recipe shaped like a product's: three Lite values over a ten-value block.
orvel::Lite threeOverTen()
{
    // link takes the index of the short value first and its slot in the full block second; slots
    // without a link keep their base value.
    orvel::Lite recipe;
    recipe.base = { 12, 4, 50, 120, 0, 100, 0, 1, 1, 0 };
    recipe.link (0, 0);
    recipe.link (1, 1);
    recipe.link (2, 9);
    return recipe;
}

struct LiteRig
{
    // spy must be declared before lite: members are built in order, and lite takes ownership of
    // the pointer. It stays usable for as long as lite lives.
    Spy* spy = new Spy();
    orvel::LiteEngine lite { threeOverTen(), std::unique_ptr<orvel::Engine> (spy) };
};

// { 30, -6, 1 } changes slots 0, 1 and 9 and leaves the seven others at base. The NaN behind the
// three values would make the comparison fail if it were copied, as NaN equals nothing.
TEST (LiteEngine, ExpandsTheThreeLiteValuesIntoTheFullBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<float> lite;   // a fourth value must never be read
        std::vector<float> full;
    };
    const Case cases[] {
        { { 12, 4, 0, nan }, { 12, 4, 50, 120, 0, 100, 0, 1, 1, 0 } },
        { { 30, -6, 1, nan }, { 30, -6, 50, 120, 0, 100, 0, 1, 1, 1 } },
        { { 0, 18, 0.4f, nan }, { 0, 18, 50, 120, 0, 100, 0, 1, 1, 0.4f } },
    };
    for (const auto& c : cases)
    {
        LiteRig rig;
        juce::AudioBuffer<float> buf (2, 64);
        rig.lite.process (buf, c.lite.data(), {});
        EXPECT_EQ (c.full, rig.spy->processed);
        rig.lite.idle (c.lite.data());
        EXPECT_EQ (c.full, rig.spy->idled);
        EXPECT_EQ (2048, rig.lite.latencyHint (c.lite.data()));
        EXPECT_EQ (c.full, rig.spy->hinted);
        EXPECT_EQ ((double) c.lite[0], rig.lite.tailSeconds (c.lite.data()));
    }
}

// The first link writes 4 * 10 = 40 into slot 2, then the second puts 5 there, which gives { 1, 2,
// 5 }. base must stay as it was, since later expansions start from it.
TEST (LiteEngine, CustomLinksRunInOrderOverACopyOfBase)
{
    orvel::Lite recipe;
    recipe.base = { 1, 2, 3 };
    recipe.link (0, [] (float v, float* full) { full[2] = v * 10; });
    recipe.link (1, 2);   // a later link wins
    std::vector<float> out (3);
    const float lite[] { 4, 5 };
    recipe.expand (lite, out.data());
    EXPECT_EQ ((std::vector<float> { 1, 2, 5 }), out);
    EXPECT_EQ ((std::vector<float> { 1, 2, 3 }), recipe.base);
}

TEST (LiteEngine, EverythingElsePassesThroughUnchanged)
{
    LiteRig rig;
    rig.lite.prepare (44100.0, 256, 2);
    EXPECT_EQ ((std::vector<double> { 44100.0, 256.0, 2.0 }), rig.spy->prepared);
    EXPECT_EQ (777, rig.lite.latencySamples());

    EXPECT_EQ (rig.spy->state, rig.lite.saveState());
    rig.lite.restoreState ("orvelprof1 44100 -80");
    EXPECT_EQ (juce::String ("orvelprof1 44100 -80"), rig.spy->restored);
    rig.lite.restoreState ({});
    EXPECT_TRUE (rig.spy->restored.isEmpty());

    // The pointers themselves are compared, not the samples, so the wrapper has to hand on the
    // caller's arrays and not copies.
    const float l[4] {}, r[4] {};
    rig.lite.setSidechain (l, r);
    EXPECT_EQ (l, rig.spy->side.first);
    EXPECT_EQ (r, rig.spy->side.second);

    juce::DynamicObject data;
    rig.lite.report (data);
    EXPECT_EQ (1, (int) data.getProperty ("spy"));

    rig.lite.message (juce::var ("hello"));
    ASSERT_EQ (1, rig.spy->messages.size());
    EXPECT_EQ (juce::String ("hello"), rig.spy->messages[0].toString());

    orvel::HostInfo host;
    host.bpm = 90.0;
    host.playing = true;
    juce::AudioBuffer<float> buf (1, 16);
    const float lite[3] { 1, 2, 0 };
    rig.lite.process (buf, lite, host);
    EXPECT_EQ (90.0, rig.spy->host.bpm);
    EXPECT_TRUE (rig.spy->host.playing);
}

} // namespace
