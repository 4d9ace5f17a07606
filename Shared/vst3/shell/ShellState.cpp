#include "ShellProcessor.h"
#include "engine/StrictUtf8.h"
#include "engine/Surrogates.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace orvel
{

void ShellProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    {
        const juce::ScopedLock lock (uiLock);
        state.setProperty ("ui", ui, nullptr);
    }
    if (const auto scale = winScale.load(); scale > 0.0)
        state.setProperty ("winScale", scale, nullptr);
    else
        state.removeProperty ("winScale", nullptr);
    state.setProperty ("eng", engine->saveState(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, dest);
}

// The tree gives a parameter its default when its child is missing or has no value, and would pass a value
// that is not a finite number (a damaged or hand-edited "nan") through the parameter's clamps into the
// engine; of several children with the parameter's id, the last one counts. A state that does not say a
// usable value for a parameter leaves it where it is.
void ShellProcessor::keepCurrentValuesWhereTheStateHasNone (juce::ValueTree& tree) const
{
    for (size_t i = 0; i < config.params.size(); ++i)
    {
        const auto& id = config.params[i].id;
        if (raw[i] == nullptr)
            continue;
        bool mentioned = false;
        for (auto child : tree)
        {
            if (child.getProperty ("id").toString() != id)
                continue;
            mentioned = true;
            if (! child.hasProperty ("value") || ! std::isfinite ((float) child.getProperty ("value")))
                child.setProperty ("value", raw[i]->load(), nullptr);
        }
        if (mentioned)
            continue;
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", raw[i]->load(), nullptr);
        tree.appendChild (child, nullptr);
    }
}

namespace
{

/** A numeric character reference at the start of the text: its length up to and with its ';', 0 when it has no
    digits or no ';', and the character it names (capped at 0x110000). */
struct CharacterReference
{
    std::size_t length = 0;
    unsigned long value = 0;
};

CharacterReference readCharacterReference (std::string_view text)
{
    auto i = std::string_view ("&#").size();
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;
    unsigned long value = 0;
    const auto first = i;
    for (; i < text.size() && (hex ? std::isxdigit ((unsigned char) text[i]) : std::isdigit ((unsigned char) text[i])); ++i)
        value = std::min (0x110000ul, value * (hex ? 16 : 10) + (unsigned long) (std::isdigit ((unsigned char) text[i]) ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10));
    if (i == first || i >= text.size() || text[i] != ';')
        return {};
    return { i + 1, value };
}

// A numeric character reference that JUCE's XML reader cannot take safely: one without digits or without its
// closing ';' (at the end of the text the reader steps over the terminator and reads on past it), one to the
// character 0 (the same overrun), or to a character its strings cannot hold: a surrogate or anything above U+10FFFF.
bool isUnsafeCharacterReference (std::string_view text)
{
    const auto reference = readCharacterReference (text);
    return reference.length == 0 || reference.value == 0 || reference.value > 0x10ffff || isSurrogate (reference.value);
}

// Every '&' must start one of XML's five named references or a safe character reference. JUCE's reader
// takes any other name up to the next ';' (across tags and quotes) as an entity, returns the unknown name
// itself and, when it starts with '<', parses it again as elements, where a reference the name cut off at
// its end reads past the name's string.
bool hasUnsafeReference (std::string_view body)
{
    static constexpr std::string_view named[] = { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" };
    for (auto at = body.find ('&'); at != std::string_view::npos; at = body.find ('&', at + 1))
    {
        const auto reference = body.substr (at);
        if (reference.substr (0, 2) == "&#")
        {
            if (isUnsafeCharacterReference (reference))
                return true;
        }
        else if (std::none_of (std::begin (named), std::end (named), [&] (auto name) { return reference.substr (0, name.size()) == name; }))
            return true;
    }
    return false;
}

// Face text that reached the state as UTF-16 halves was written as two references, one per half
// ("&#55357;&#56832;"). Each such pair becomes a reference to the one character it encodes, and a half
// without its partner a reference to U+FFFD, so the state loads with its text whole.
std::string withSurrogateReferencesJoined (std::string_view body)
{
    std::string joined;
    joined.reserve (body.size());
    for (std::size_t at = body.find ("&#"); at != std::string_view::npos; at = body.find ("&#"))
    {
        joined.append (body.substr (0, at));
        body.remove_prefix (at);
        const auto reference = readCharacterReference (body);
        if (reference.length == 0 || ! isSurrogate (reference.value))
        {
            const auto kept = std::max<std::size_t> (reference.length, 2);
            joined.append (body.substr (0, kept));
            body.remove_prefix (kept);
            continue;
        }
        auto character = replacementCharacter;
        auto used = reference.length;
        if (isHighSurrogate (reference.value) && body.substr (used, 2) == "&#")
        {
            const auto low = readCharacterReference (body.substr (used));
            if (low.length > 0 && isLowSurrogate (low.value))
            {
                character = joinSurrogatePair (reference.value, low.value);
                used += low.length;
            }
        }
        joined.append ("&#" + std::to_string (character) + ";");
        body.remove_prefix (used);
    }
    joined.append (body);
    return joined;
}

/** The state's XML text when JUCE's XML reading can take it safely, else nothing: the blob's text (up to its
    stored length and its first zero byte) must be well-formed UTF-8 (JUCE's string code reads and writes past
    its buffers on cut or overlong sequences) and hold no comment or processing instruction after the
    declaration (its reader never returns from one followed by text inside an element, as in "<a><?x?>b</a>").
    The plug-in writes neither. */
std::optional<std::string> readableText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)   // the framework's "VC2!"
        return {};
    const auto stored = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = juce::jmin (sizeInBytes - 8, stored);
    if (length <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    if (! isStrictUtf8 (text, (size_t) length))
        return {};

    auto joined = withSurrogateReferencesJoined ({ text, ::strnlen (text, (size_t) length) });
    std::string_view body (joined);
    if (body.substr (0, 5) == "<?xml")
    {
        const auto declarationEnd = body.find ("?>");
        if (declarationEnd == std::string_view::npos)
            return {};
        body.remove_prefix (declarationEnd + 2);
    }
    if (body.find ("<?") != std::string_view::npos || body.find ("<!--") != std::string_view::npos || hasUnsafeReference (body))
        return {};
    return joined;
}

} // namespace

void ShellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xmlText = readableText (data, sizeInBytes);
    if (! xmlText)
        return;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (xmlText->data(), (int) xmlText->size()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    {
        const auto text = tree.getProperty ("ui").toString().substring (0, maxUiLength);
        const juce::ScopedLock lock (uiLock);
        ui = text;
    }
    if (tree.hasProperty ("winScale"))
        winScale.store ((double) tree.getProperty ("winScale"));

    engine->restoreState (tree.getProperty ("eng").toString());
    keepCurrentValuesWhereTheStateHasNone (tree);
    apvts.replaceState (tree);
    ++stateVersion;
}

} // namespace orvel
