#pragma once

#include <cstddef>

namespace orvel
{

/** True when the bytes up to `size` (or the first zero byte) are well-formed UTF-8 as Unicode defines it:
    no cut, overlong or surrogate sequence and nothing above U+10FFFF. JUCE's string code measures and
    copies text assuming this, and reads or writes past its buffers where it does not hold, so text from
    outside is checked with this before it becomes a juce::String. */
inline bool isStrictUtf8 (const char* text, std::size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;
    while (i < size && s[i] != 0)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned lo = 0x80, hi = 0xbf;   // the second byte's range; later ones are always 0x80 ... 0xbf
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            lo = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong form
            hi = lead == 0xed ? 0x9f : 0xbf;   // no surrogate
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            lo = lead == 0xf0 ? 0x90 : 0x80;   // no overlong form
            hi = lead == 0xf4 ? 0x8f : 0xbf;   // nothing above U+10FFFF
        }
        else
            return false;
        if (size - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned b = s[i + k];
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xbfu))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace orvel
