#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** juce::JSON::parse for text from outside. JUCE's reader takes the character after a '-' as a digit without
    looking at it, so text that ends in "-" (or "- ") makes it step over the terminator and read past the end.
    One trailing character that is neither white space, a digit nor anything a document can close with keeps
    every read inside the text: after a complete document JUCE reads no further, and a cut one stays an error. */
inline juce::var parseJson (const juce::String& text)
{
    return juce::JSON::parse (text + "#");
}

} // namespace orvel
