#pragma once

#include <clocale>
#include <cstdio>
#include <string>

namespace orvel::test
{

/** Switches the whole process to German number formatting (a decimal comma), as hosts that call
    setlocale (LC_ALL, "") do for German users, and back when it goes out of scope. */
class DecimalCommaLocale
{
public:
    DecimalCommaLocale() : previous (std::setlocale (LC_ALL, nullptr))
    {
        std::setlocale (LC_ALL, "de_DE.UTF-8");
    }

    ~DecimalCommaLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    /** Whether the C library now really writes 12.5 as "12,5" (false when the locale is not installed). */
    static bool inEffect()
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%.1f", 12.5);
        return std::string (text) == "12,5";
    }

    static constexpr const char* missing = "the de_DE.UTF-8 locale is missing: scripts/setup generates it";

private:
    std::string previous;
};

} // namespace orvel::test
