#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

constexpr bool isHighSurrogate (unsigned long c) { return c >= 0xd800 && c <= 0xdbff; }
constexpr bool isLowSurrogate (unsigned long c) { return c >= 0xdc00 && c <= 0xdfff; }
constexpr bool isSurrogate (unsigned long c) { return c >= 0xd800 && c <= 0xdfff; }
constexpr unsigned long replacementCharacter = 0xfffd;

/** The character a UTF-16 pair (a high then a low surrogate) encodes. */
constexpr unsigned long joinSurrogatePair (unsigned long high, unsigned long low)
{
    return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
}

/** Text with each UTF-16 surrogate pair joined into the one character it encodes and every surrogate outside
    a pair replaced by U+FFFD. JUCE's JSON reader keeps an escaped pair ("\ud83d\ude00") as two code points,
    which its XML writer would save as two references no XML reader may accept. */
inline juce::String joinSurrogates (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (! p.isEmpty() && ! isSurrogate ((unsigned long) *p))
        ++p;
    if (p.isEmpty())
        return text;

    std::vector<juce::juce_wchar> characters;
    characters.reserve ((size_t) text.length() + 1);
    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        auto character = (unsigned long) c.getAndAdvance();
        if (isHighSurrogate (character) && isLowSurrogate ((unsigned long) *c))
            character = joinSurrogatePair (character, (unsigned long) c.getAndAdvance());
        else if (isSurrogate (character))
            character = replacementCharacter;
        characters.push_back ((juce::juce_wchar) character);
    }
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

} // namespace orvel
