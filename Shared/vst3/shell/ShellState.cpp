#include "ShellProcessor.h"
#include "engine/StrictUtf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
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

// The tree gives a parameter without a child its default, and would pass a value that is not a finite
// number (a damaged or hand-edited "nan") through the parameter's clamps into the engine; of several
// children with the parameter's id, the last one counts. A state that does not say a usable value for a
// parameter leaves it where it is.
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
            if (child.hasProperty ("value") && ! std::isfinite ((float) child.getProperty ("value")))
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

// A numeric character reference that JUCE's XML reader cannot take safely: one without digits or without its
// closing ';' (at the end of the text the reader steps over the terminator and reads on past it), one to the
// character 0 (the same overrun), or to a character its strings cannot hold: a surrogate or anything above U+10FFFF.
static bool isUnsafeCharacterReference (std::string_view reference)
{
    auto i = std::string_view ("&#").size();
    const bool hex = i < reference.size() && (reference[i] == 'x' || reference[i] == 'X');
    i += hex ? 1 : 0;
    unsigned long value = 0;
    const auto first = i;
    for (; i < reference.size() && (hex ? std::isxdigit ((unsigned char) reference[i]) : std::isdigit ((unsigned char) reference[i])); ++i)
        value = std::min (0x110000ul, value * (hex ? 16 : 10) + (unsigned long) (std::isdigit ((unsigned char) reference[i]) ? reference[i] - '0' : (reference[i] | 0x20) - 'a' + 10));
    const bool closed = i < reference.size() && reference[i] == ';';
    return i == first || ! closed || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff);
}

// Every '&' must start one of XML's five named references or a safe character reference. JUCE's reader
// takes any other name up to the next ';' (across tags and quotes) as an entity, returns the unknown name
// itself and, when it starts with '<', parses it again as elements, where a reference the name cut off at
// its end reads past the name's string.
static bool hasUnsafeReference (std::string_view body)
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

// What JUCE's XML reading cannot take safely makes a bad blob: text that is not well-formed UTF-8 (its
// string code reads and writes past its buffers on cut or overlong sequences), and a comment or a processing instruction after the declaration
// (its reader never returns from one followed by text inside an element, as in "<a><?x?>b</a>"). The
// plug-in writes neither.
static bool safelyReadable (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;
    const auto stored = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = juce::jmin (sizeInBytes - 8, stored);
    if (length <= 0)
        return true;
    const auto* text = static_cast<const char*> (data) + 8;
    if (! isStrictUtf8 (text, (size_t) length))
        return false;

    std::string_view body (text, ::strnlen (text, (size_t) length));
    if (body.substr (0, 5) == "<?xml")
    {
        const auto declarationEnd = body.find ("?>");
        if (declarationEnd == std::string_view::npos)
            return false;
        body.remove_prefix (declarationEnd + 2);
    }
    return body.find ("<?") == std::string_view::npos && body.find ("<!--") == std::string_view::npos
           && ! hasUnsafeReference (body);
}

void ShellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! safelyReadable (data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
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
