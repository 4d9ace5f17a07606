// The page's "orvel" events applied to a real processor.
#include "EditorFixture.h"

#include <engine/SafeJson.h>
#include <engine/Surrogates.h>

using namespace orvel;
using namespace orvel::test;

namespace
{

// Counts what a parameter reports to its listeners, so a test can tell value changes from the
// begin and end of a gesture. The parameter keeps only a pointer to it, so a test takes the log
// off again before the log goes out of scope; the processor outlives it.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, valueChanges = 0;
    void parameterValueChanged (int, float) override { ++valueChanges; }
    // The conditional yields the member itself, not a copy, so the increment lands on begins or on
    // ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

// Hands events straight to EditorEvents, with no web view in between, and records both callbacks.
struct EventsTest : EditorTest
{
    int readyCalls = 0;
    std::vector<double> zooms;
    // Declared after readyCalls and zooms, which its callbacks touch through this, and built on
    // the base class's shell; members are destroyed in reverse order, so events goes first.
    EditorEvents events { *shell, [this] { ++readyCalls; }, [this] (double z) { zooms.push_back (z); } };

    // Without an id the payload still has an "id" property, holding an empty string. Payloads that
    // lack a property must be built by hand.
    void send (const juce::String& t, const juce::var& v, const juce::String& id = {})
    {
        events.handle (object ({ { "t", t }, { "v", v }, { "id", id } }));
    }
};

} // namespace

TEST_F (EventsTest, SetClampsToTheSpecRangeAndConvertsBooleans)
{
    struct Case { const char* id; juce::var v; float expected; const char* why; };
    // The rows pin the ends of the ranges: 1e9 for "reduction" ends at 40, and -100 for
    // "threshold" at -12. A float reaches only about 3.4e38, so 1e300 has to be limited while it
    // is still a double.
    const Case cases[] = {
        { "reduction", 20, 20.0f, "an int" },
        { "reduction", 7.5, 7.5f, "a double" },
        { "reduction", (juce::int64) 25, 25.0f, "a 64-bit int" },
        { "reduction", 1e9, 40.0f, "above the range" },
        { "reduction", 1e300, 40.0f, "beyond the float range" },
        { "threshold", -100, -12.0f, "below the range" },
        { "threshold", -1e300, -12.0f, "far below the float range" },
        { "bypass", true, 1.0f, "true sets the maximum" },
        { "bypass", false, 0.0f, "false sets 0" },
    };
    // The rows share one processor and run in order: "bypass" goes to 1 first, so the last row has
    // something to bring back to 0.
    for (const auto& c : cases)
    {
        send ("set", c.v, c.id);
        EXPECT_FLOAT_EQ (plain (c.id), c.expected) << c.why;
    }
}

TEST_F (EventsTest, SetNotifiesListenersWithoutAGesture)
{
    GestureLog log;
    auto* param = shell->apvts.getParameter ("reduction");
    param->addListener (&log);
    send ("set", 30, "reduction");
    param->removeListener (&log);
    // At least one call: the test leaves open how often a single set notifies.
    EXPECT_GE (log.valueChanges, 1);
    // Both counters only go up, so a sum of 0 means that neither a begin nor an end came.
    EXPECT_EQ (log.begins + log.ends, 0);
}

TEST_F (EventsTest, MalformedEventsChangeNothing)
{
    // A copy of all values readParams returns, compared as a whole after the last bad payload.
    const auto before = shell->readParams();
    // The first four are no event objects at all. The others have one thing wrong each, such as a
    // missing property, a wrong type or a number that is not finite. Types count per event: "set"
    // takes a bool for its value, "zoom" does not, and "grab" does not take the number 1.
    const juce::var bad[] = {
        juce::var(), juce::var (5), juce::var ("set"), juce::var (juce::Array<juce::var> { "set", 1 }),
        object ({ { "t", "set" }, { "v", "20" }, { "id", "reduction" } }),           // string value
        object ({ { "t", "set" }, { "v", std::numeric_limits<double>::quiet_NaN() }, { "id", "reduction" } }),
        object ({ { "t", "set" }, { "v", std::numeric_limits<double>::infinity() }, { "id", "reduction" } }),
        object ({ { "t", "set" }, { "v", 20 }, { "id", "Reduction" } }),             // ids compare exactly
        object ({ { "t", "set" }, { "v", 20 }, { "id", "nothing" } }),
        object ({ { "t", "set" }, { "v", 20 } }),
        object ({ { "t", "SET" }, { "v", 20 }, { "id", "reduction" } }),
        object ({ { "v", 20 }, { "id", "reduction" } }),
        object ({ { "t", "grab" }, { "v", 1 }, { "id", "reduction" } }),              // not a bool
        object ({ { "t", "ui" }, { "v", 42 } }),
        object ({ { "t", "zoom" }, { "v", "2" } }),
        object ({ { "t", "zoom" }, { "v", true } }),
    };
    // Passed to handle directly, because send would wrap each payload in a well-formed object.
    for (const auto& payload : bad)
        events.handle (payload);

    EXPECT_EQ (shell->readParams(), before);
    EXPECT_TRUE (events.openGestures().isEmpty());
    EXPECT_TRUE (zooms.empty());
    EXPECT_EQ (readyCalls, 0);
    // The ui text is read under uiLock, here held to the end of the test.
    const juce::ScopedLock lock (shell->uiLock);
    EXPECT_TRUE (shell->ui.isEmpty());
}

TEST_F (EventsTest, IdIsCutTo64Characters)
{
    // A 64-character id and a longer one sharing its first 64 characters name the same parameter.
    auto config = recordingConfig();
    const auto longId = juce::String::repeatedString ("k", 64);
    // The id has to be in place before the processor is built, because the parameters are made
    // from the config; the lambda then hands out its own copy.
    config.params[0].id = longId;
    ShellProcessor other ([config] { return config; });
    // The ready and zoom callbacks stay empty, as this test sends nothing but a "set".
    EditorEvents e (other, {}, {});
    // The id sent has 69 characters, 64 times "k" and "extra"; the cut to 64 leaves exactly
    // longId.
    e.handle (object ({ { "t", "set" }, { "v", 33 }, { "id", longId + "extra" } }));
    EXPECT_FLOAT_EQ (other.raw[0]->load(), 33.0f);
}

TEST_F (EventsTest, GesturesBeginOnceAndEndOnlyIfBegun)
{
    GestureLog log;
    auto* param = shell->apvts.getParameter ("reduction");
    param->addListener (&log);

    // A release with no grab before it must not reach the host as the end of a gesture.
    send ("grab", false, "reduction");
    EXPECT_EQ (log.ends, 0) << "no gesture to end";
    send ("grab", true, "reduction");
    // The repeated grab is swallowed: begins stays at 1, and the one release further down is
    // enough to close the gesture.
    send ("grab", true, "reduction");
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (events.openGestures(), juce::StringArray ("reduction"));
    send ("grab", false, "reduction");
    EXPECT_EQ (log.ends, 1);
    EXPECT_TRUE (events.openGestures().isEmpty());
    send ("grab", true, "nothing");
    EXPECT_TRUE (events.openGestures().isEmpty()) << "no gesture for an unknown parameter";

    param->removeListener (&log);
}

// On close, and when a reloaded page (a crashed web process, say) says "ready" again, no drag of the old
// page may stay open in the host.
TEST_F (EventsTest, GesturesStillOpenAreEndedOnCloseAndOnANewReady)
{
    // One log per parameter, to show that each open gesture gets its own end.
    GestureLog reduction, threshold;
    shell->apvts.getParameter ("reduction")->addListener (&reduction);
    shell->apvts.getParameter ("threshold")->addListener (&threshold);

    send ("ready", {});
    send ("grab", true, "reduction");
    send ("grab", true, "threshold");
    send ("set", 5, "reduction");
    // Stands for the reloaded page: both grabs are still open here, and no release for them will
    // come.
    send ("ready", {});
    EXPECT_EQ (reduction.ends, 1);
    EXPECT_EQ (threshold.ends, 1);
    EXPECT_TRUE (events.openGestures().isEmpty()) << "ended when the page says ready again";

    send ("grab", true, "reduction");
    // Ends only what is open at this moment: "reduction" goes from 1 end to 2, while "threshold",
    // already closed by the second ready, stays at 1.
    events.endAllGestures();
    EXPECT_EQ (reduction.begins, 2);
    EXPECT_EQ (reduction.ends, 2) << "ended on close";
    EXPECT_EQ (threshold.ends, 1);
    EXPECT_TRUE (events.openGestures().isEmpty());
    shell->apvts.getParameter ("reduction")->removeListener (&reduction);
    shell->apvts.getParameter ("threshold")->removeListener (&threshold);
}

TEST_F (EventsTest, UiTextIsStoredAndCutTo8000Characters)
{
    send ("ui", "{\"slot\":\"A\"}");
    {
        // Held in a scope of its own, so the lock is released before the next event is sent.
        const juce::ScopedLock lock (shell->uiLock);
        EXPECT_EQ (shell->ui, "{\"slot\":\"A\"}");
    }
    // Characters, not bytes: each "é" is two UTF-8 bytes.
    send ("ui", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 9000));
    const juce::ScopedLock lock (shell->uiLock);
    // 9000 characters go in. A cut at 8000 bytes would have left only 4000 of these two-byte
    // characters.
    EXPECT_EQ (shell->ui.length(), 8000);
    // The last character kept is a whole "é" (U+00E9), not half of its bytes.
    EXPECT_EQ (shell->ui[7999], (juce::juce_wchar) 0xe9);
}

// The page's text arrives as JSON, where a character beyond the BMP may come as an escaped UTF-16 pair; a
// surrogate outside a pair has no character to become and reads as U+FFFD.
TEST_F (EventsTest, AnyUiTextFromThePageSavesAndLoadsBackWithTheRestOfTheState)
{
    const juce::String grin = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80"), note = juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5");
    const juce::String lost = juce::CharPointer_UTF8 ("\xef\xbf\xbd");   // U+FFFD
    struct Case { juce::String json; juce::String expected; };
    const Case cases[] = {
        { "\"plain\"", "plain" },
        { "\"\\u00e9\\u4e2d\"", juce::CharPointer_UTF8 ("\xc3\xa9\xe4\xb8\xad") },
        { "\"" + grin + "\"", grin },
        { "\"\\ud83d\\ude00\"", grin },
        { "\"<&>\\\"'\\ud83c\\udfb5\"", "<&>\"'" + note },
        { "\"a\\ud83db\"", "a" + lost + "b" },
        { "\"\\ude00\"", lost },
        { "\"\\ude00\\ud83d\"", lost + lost },
        { "\"x\\ud83d\"", "x" + lost },
        { "\"\\ud83d\\ud83d\\ude00\"", lost + grin },
    };
    for (const auto& c : cases)
    {
        // Puts a known parameter value beside the text, so the load can show that the text did not
        // spoil the rest of the state.
        send ("set", 30, "reduction");
        // Goes through the JSON parser, as the escapes under test exist only in the text form.
        events.handle (parseJson ("{\"t\":\"ui\",\"v\":" + c.json + "}"));
        juce::MemoryBlock blob;
        shell->getStateInformation (blob);

        // A fresh processor, so what it holds afterwards comes from the blob and not from the one
        // that saved it.
        auto loaded = makeShell (probeConfig);
        loaded->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (loaded->stateVersion.load(), 1) << c.json;
        EXPECT_EQ (loaded->ui, c.expected) << c.json;
        EXPECT_EQ (loaded->apvts.getRawParameterValue ("reduction")->load(), 30.0f) << c.json;
        juce::MemoryBlock again;
        loaded->getStateInformation (again);
        // Saving what was loaded must give the same bytes, so repeated saving does not alter a
        // state.
        EXPECT_EQ (again, blob) << c.json;
    }

    // Any code point, escaped or not, surrogates included: the state loads and saves back unchanged.
    juce::Random random (29);
    // The generator has a fixed seed, so each run tries the same 200 texts of 12 characters.
    for (int text = 0; text < 200; ++text)
    {
        juce::String json = "\"";
        for (int i = 0; i < 12; ++i)
        {
            // Picks one of four bands with equal chance, so surrogates turn up often: 0x20 to
            // 0x7f, the surrogates 0xd800 to 0xdfff, 0x80 to 0xd7ff, and 0x10000 to 0x10ffff.
            const int plane = random.nextInt (4);
            const auto c = plane == 0 ? 0x20 + random.nextInt (0x60) : plane == 1 ? 0xd800 + random.nextInt (0x800)
                         : plane == 2 ? 0x80 + random.nextInt (0xd800 - 0x80) : 0x10000 + random.nextInt (0x100000);
            // A quote or backslash would break the JSON string and a surrogate cannot stand there
            // as a character, so these are always escaped; the rest by a coin toss. Above 0xffff
            // the escape is a pair: 0x1f600 less 0x10000 is 0xf600, whose upper bits 0x3d give
            // d83d and whose lower ten bits 0x200 give de00.
            if (c == '"' || c == '\\' || isSurrogate ((unsigned long) c) || random.nextBool())
                json << (c >= 0x10000 ? "\\u" + juce::String::toHexString (0xd800 + ((c - 0x10000) >> 10)).paddedLeft ('0', 4)
                                            + "\\u" + juce::String::toHexString (0xdc00 + ((c - 0x10000) & 0x3ff)).paddedLeft ('0', 4)
                                      : "\\u" + juce::String::toHexString (c).paddedLeft ('0', 4));
            else
                json << juce::String::charToString ((juce::juce_wchar) c);
        }
        events.handle (parseJson ("{\"t\":\"ui\",\"v\":" + json + "\"}"));
        juce::MemoryBlock blob;
        shell->getStateInformation (blob);
        auto loaded = makeShell (probeConfig);
        loaded->setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_EQ (loaded->stateVersion.load(), 1) << json;
        // Compared with the text the first processor stored, not with the JSON: lone surrogates
        // were replaced on the way in, and neighbours may have formed pairs by chance.
        EXPECT_EQ (loaded->ui, shell->ui) << json;
        juce::MemoryBlock again;
        loaded->getStateInformation (again);
        EXPECT_EQ (again, blob) << json;
    }
}

TEST_F (EventsTest, EngineMessagesPassUnchanged)
{
    // The inner "type" of "set" belongs to the engine's message; only the outer "t" decides how
    // the event is handled.
    const auto message = object ({ { "type", "set" }, { "k", "listen" }, { "v", 1 } });
    send ("msg", message);
    send ("msg", 7);
    ASSERT_EQ (engine().messages.size(), 2u);
    // Two vars holding objects are equal only if they share the same object, so the contents are
    // compared as JSON text.
    EXPECT_EQ (juce::JSON::toString (engine().messages[0]), juce::JSON::toString (message));
    EXPECT_EQ (engine().messages[1], juce::var (7));
}

TEST_F (EventsTest, ZoomIsClampedAndNonFiniteIsDropped)
{
    struct Case { juce::var v; double expected; };
    // Zoom is held within 0.5 and 4.0, for ints as for doubles. Infinity can still be ordered and
    // becomes 4.0; NaN cannot, and is sent separately below.
    const Case cases[] = { { 0.1, 0.5 }, { 1, 1.0 }, { 1.5, 1.5 }, { 9, 4.0 }, { -3, 0.5 },
                           { std::numeric_limits<double>::infinity(), 4.0 } };
    for (const auto& c : cases)
        send ("zoom", c.v);
    send ("zoom", std::numeric_limits<double>::quiet_NaN());

    // One entry per row shows that NaN added none, and makes the indexing below valid.
    ASSERT_EQ (zooms.size(), std::size (cases));
    for (size_t i = 0; i < zooms.size(); ++i)
        EXPECT_DOUBLE_EQ (zooms[i], cases[i].expected) << i;
}

TEST_F (EventsTest, ReadyIsRememberedAndEachReadyAsksForTheState)
{
    EXPECT_FALSE (events.isReady());
    send ("set", 10, "reduction");
    EXPECT_FLOAT_EQ (plain ("reduction"), 10.0f) << "parameter events do not wait for ready";
    send ("ready", {});
    // The value sent with "ready" does not matter: an empty var and a 1 both count.
    send ("ready", 1);
    EXPECT_TRUE (events.isReady());
    EXPECT_EQ (readyCalls, 2);
}
