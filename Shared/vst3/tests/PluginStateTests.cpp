/*
 * Checks how a processor saves its state to a binary blob and loads it back. A blob is a short
 * header followed by XML text that holds the face text, window scale, engine text and one child
 * for each parameter. Helpers build such blobs by hand, with wrong headers or damaged text where
 * needed, load them into a new processor and read the result from its fields and its recording
 * engine. A refused blob must leave all of these as they were, while an accepted one is read
 * leniently and counted in stateVersion.
 */
#include "ShellFixture.h"

#include <optional>

using namespace orvel;
using namespace orvel::test;

namespace
{

juce::MemoryBlock saved (ShellProcessor& shell)
{
    juce::MemoryBlock blob;
    shell.getStateInformation (blob);
    return blob;
}

/** The framework's wrapper: magic, stored length, text, a zero byte. */
juce::MemoryBlock wrap (const juce::String& xml, std::optional<int> storedLength = {}, uint32_t magic = 0x21324356)
{
    // Integers are written low byte first, so the magic 0x21324356 becomes the characters VC2!.
    // The length counts the zero byte behind the text, hence the + 1.
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (storedLength.value_or ((int) xml.getNumBytesAsUTF8() + 1));
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** The wrapper around text bytes as they are, UTF-8 or not. */
juce::MemoryBlock rawBlob (const std::string& bytes)
{
    // Works on plain bytes because a juce::String is meant to hold valid text, and the damaged
    // UTF-8 has to reach the loader as it is.
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) bytes.size() + 1);
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void load (ShellProcessor& shell, const juce::MemoryBlock& blob)
{
    shell.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Reads the parameter in its own units, not as a 0 to 1 position.
float plain (ShellProcessor& shell, const char* id)
{
    return shell.apvts.getRawParameterValue (id)->load();
}

std::unique_ptr<ShellProcessor> freshShell()
{
    return std::make_unique<ShellProcessor> ([] { return recordingConfig(); });
}

} // namespace

TEST (PluginState, FreshBlobHoldsParametersTextAndEngineState)
{
    auto shell = freshShell();
    const auto blob = saved (*shell);
    ASSERT_GT (blob.getSize(), 8u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);

    // The text starts after the 8 header bytes and ends before the closing zero, so its length is
    // the blob's size minus 9.
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVELPLUGIN");
    EXPECT_EQ (xml->getAttributeName (0), "ui");
    EXPECT_EQ (xml->getStringAttribute ("ui"), "");
    // An unset window scale is left out rather than written as 0.
    EXPECT_FALSE (xml->hasAttribute ("winScale"));
    EXPECT_EQ (xml->getStringAttribute ("eng"), "engine-state");

    const std::pair<const char*, double> params[] = { { "reduction", 12.0 }, { "threshold", 4.0 }, { "bypass", 0.0 } };
    ASSERT_EQ (xml->getNumChildElements(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), "PARAM");
        EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"), params[i].first);
        EXPECT_EQ (xml->getChildElement (i)->getDoubleAttribute ("value"), params[i].second);
    }
}

// Each value differs from its default, so a field that is not restored shows up. The two blobs
// must match byte for byte at the end, which also fixes the order of attributes and children.
TEST (PluginState, RoundTripRestoresEverything)
{
    auto source = freshShell();
    setPlain (*source, "reduction", 30.0f);
    setPlain (*source, "threshold", -6.0f);
    setPlain (*source, "bypass", 1.0f);
    source->ui = juce::String::fromUTF8 ("{\"face\":1, \"quote\":\"<&>'\t\n\u00e9\U0001f3b5\"}");   // every escape the writer uses
    source->winScale = 1.25;
    recorder (*source).savedText = "orvelprof1 48000 -80 -81";

    auto target = freshShell();
    load (*target, saved (*source));

    EXPECT_EQ (plain (*target, "reduction"), 30.0f);
    EXPECT_EQ (plain (*target, "threshold"), -6.0f);
    EXPECT_EQ (plain (*target, "bypass"), 1.0f);
    EXPECT_EQ (target->ui, source->ui);
    EXPECT_EQ (target->winScale.load(), 1.25);
    EXPECT_EQ (recorder (*target).restoredText, "orvelprof1 48000 -80 -81");
    EXPECT_EQ (target->stateVersion.load(), 1);

    const auto again = saved (*target);
    EXPECT_EQ (again, saved (*source)) << "a loaded state saves back unchanged";
}

// The face text is cut from 10000 to 8000 characters, an unknown attribute is kept for the next
// save, and an unreadable window scale becomes 0 and is then left out. bypass is set to 1
// beforehand to show that a parameter missing from the blob is not put back to its default.
TEST (PluginState, AcceptedDocumentsAreReadLeniently)
{
    auto shell = freshShell();
    setPlain (*shell, "bypass", 1.0f);
    load (*shell, wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orvelPlugin ui=\"" + juce::String::repeatedString ("x", 10000)
                        + "\" winScale=\"big\" extra=\"kept\"><PARAM id=\"reduction\" value=\"20\"/></orvelPlugin>"));

    EXPECT_EQ (shell->stateVersion.load(), 1) << "the tag is compared without letter case";
    EXPECT_EQ (shell->ui.length(), 8000);
    EXPECT_EQ (shell->winScale.load(), 0.0) << "a non-numeric scale reads as 0";
    EXPECT_EQ (recorder (*shell).restoreCalls, 1);
    EXPECT_EQ (recorder (*shell).restoredText, "") << "no eng still restores, with empty text";
    EXPECT_EQ (plain (*shell, "reduction"), 20.0f);
    EXPECT_EQ (plain (*shell, "bypass"), 1.0f) << "a parameter without a child keeps its value";

    const auto blob = saved (*shell);
    const auto text = juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.contains ("extra=\"kept\""));
    EXPECT_FALSE (text.contains ("winScale"));
}

// Most cases carry "loaded" as face text or 33 as reduction, so a partial load would show against
// "before" and the default of 12. The 40-byte cut leaves 32 characters of text and ends right
// after the opening of PARAM.
TEST (PluginState, MalformedBlobsChangeNothing)
{
    const juce::String good = "<ORVELPLUGIN ui=\"loaded\"><PARAM id=\"reduction\" value=\"33\"/></ORVELPLUGIN>";
    const auto goodBlob = wrap (good);

    struct Case { juce::MemoryBlock blob; const char* why; };
    const Case cases[] = {
        { juce::MemoryBlock(), "nothing" },
        { juce::MemoryBlock (goodBlob.getData(), 8), "header alone" },
        { wrap (good, {}, 0x12345678), "wrong magic" },
        { wrap (good, 0), "zero length" },
        { wrap (good, -5), "negative length" },
        { wrap ("this is not xml <"), "not xml" },
        { wrap ("<OTHERPLUGIN ui=\"loaded\"/>"), "another tag" },
        { juce::MemoryBlock (goodBlob.getData(), 40), "cut inside the text" },
        { rawBlob ("<ORVELPLUGIN ui=\"loaded\"/>\xf0"), "a cut UTF-8 sequence" },
        { rawBlob ("<ORVELPLUGIN ui=\"lo\xc0\x95\"/>"), "an overlong UTF-8 sequence" },
        { wrap ("<ORVELPLUGIN ui=\"loaded\">a&#x0;b</ORVELPLUGIN>"), "a reference to the character 0" },
        { wrap ("<ORVELPLUGIN ui=\"lo&#x110000;\"/>"), "a reference beyond U+10FFFF" },
        { wrap ("<ORVELPLUGIN ui=\"loaded\">a&#x41"), "a reference cut by the end of the text" },
        { wrap ("<ORVELPLUGIN ui=\"loaded\">a&#65 b</ORVELPLUGIN>"), "a reference without its ';'" },
        { wrap ("<ORVELPLUGIN ui=\"loaded\"><P>&<P>&#x5;</P></ORVELPLUGIN>"), "a name that is not one of XML's references" },
        { wrap ("<ORVELPLUGIN ui=\"lo&AMP;\"/>"), "a named reference in the wrong letter case" },
        { wrap ("<ORVELPLUGIN ui=\"loaded &\"/>"), "a bare '&'" },
        { wrap ("<ORVELPLUGIN ui=\"loaded\"><?x?>text</ORVELPLUGIN>"), "a processing instruction inside" },
        { wrap ("<?xml version=\"1.0\"?><ORVELPLUGIN ui=\"loaded\"><!--x-->text</ORVELPLUGIN>"), "a comment inside" },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own processor, so the counters must still be 0 and one case cannot
        // hide another.
        auto shell = freshShell();
        shell->ui = "before";
        load (*shell, c.blob);
        EXPECT_EQ (shell->ui, "before") << c.why;
        EXPECT_EQ (plain (*shell, "reduction"), 12.0f) << c.why;
        EXPECT_EQ (shell->stateVersion.load(), 0) << c.why;
        EXPECT_EQ (recorder (*shell).restoreCalls, 0) << c.why;
    }

    // A stored length beyond the data reads to the end of the data.
    auto shell = freshShell();
    // The stored length may be too long but not too short: 100000 is limited to the bytes present,
    // while 0 and -5 above are refused.
    const auto longer = wrap (good, 100000);
    load (*shell, longer);
    EXPECT_EQ (shell->ui, "loaded");
    EXPECT_EQ (plain (*shell, "reduction"), 33.0f);
}

// A character beyond U+FFFF may be stored as two references, one for each UTF-16 half. 55357 is
// 0xD83D and 56832 is 0xDE00, which join to U+1F600. A half without its partner, or a pair in the
// wrong order, becomes U+FFFD for each half, and the text around it survives. In the last case the
// first high half is lost and the second one pairs up.
TEST (PluginState, FaceTextSavedAsUtf16HalvesLoadsWhole)
{
    const juce::String grin = juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80"), lost = juce::CharPointer_UTF8 ("\xef\xbf\xbd");
    struct Case { const char* ui; juce::String expected; };
    const Case cases[] = {
        { "&#55357;&#56832;", grin },
        { "&#xD83D;&#xde00;", grin },
        { "a&#55357;&#xDE00;b", "a" + grin + "b" },
        { "&#55357;", lost },
        { "&#56832;&#55357;", lost + lost },
        { "&#55357;x&#56832;", lost + "x" + lost },
        { "&#55357;&#55357;&#56832;&#60;", lost + grin + "<" },
    };
    for (const auto& c : cases)
    {
        auto shell = freshShell();
        load (*shell, wrap (juce::String ("<ORVELPLUGIN ui=\"") + c.ui + "\" eng=\"kept\"><PARAM id=\"reduction\" value=\"30\"/></ORVELPLUGIN>"));
        EXPECT_EQ (shell->ui, c.expected) << c.ui;
        EXPECT_EQ (plain (*shell, "reduction"), 30.0f) << c.ui;
        EXPECT_EQ (recorder (*shell).restoredText, "kept") << c.ui;
    }
}

// 1e300 is a finite double but too large for a float, so it has to be refused like nan and inf;
// the empty string leaves the value attribute out. Only the affected parameters keep their current
// 30 and -6, while bypass and the face text load.
TEST (PluginState, AStateWithoutAUsableValueKeepsTheCurrentValue)
{
    for (const juce::String value : { " value=\"nan\"", " value=\"-NaN\"", " value=\"inf\"", " value=\"-inf\"", " value=\"1e300\"", "" })
    {
        auto shell = freshShell();
        setPlain (*shell, "reduction", 30.0f);
        setPlain (*shell, "threshold", -6.0f);
        load (*shell, wrap ("<ORVELPLUGIN ui=\"loaded\"><PARAM id=\"reduction\"" + value + "/><PARAM id=\"threshold\""
                            + value + "/><PARAM id=\"bypass\" value=\"1\"/></ORVELPLUGIN>"));

        EXPECT_EQ (plain (*shell, "reduction"), 30.0f) << value;
        EXPECT_EQ (plain (*shell, "threshold"), -6.0f) << value;
        EXPECT_EQ (plain (*shell, "bypass"), 1.0f) << value << ": the rest of the state loads";
        EXPECT_EQ (shell->ui, "loaded") << value;

        // Saving again shows that the bad value does not linger in the stored tree, where it would
        // return with the next load.
        const auto blob = saved (*shell);
        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("id", "reduction")->getDoubleAttribute ("value"), 30.0) << value << ": saved back finite";
        EXPECT_EQ (xml->getChildByAttribute ("id", "threshold")->getDoubleAttribute ("value"), -6.0) << value;
    }

    // Of two children for one parameter the last counts, so a bad value there keeps the current value too.
    auto shell = freshShell();
    // The earlier child's 1 must not be used as a fallback; the result is the 30 from before the
    // load.
    setPlain (*shell, "reduction", 30.0f);
    load (*shell, wrap ("<ORVELPLUGIN><PARAM id=\"reduction\" value=\"1\"/><PARAM id=\"reduction\" value=\"nan\"/></ORVELPLUGIN>"));
    EXPECT_EQ (plain (*shell, "reduction"), 30.0f);
}
