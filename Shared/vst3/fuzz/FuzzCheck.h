#pragma once

#include <cstdio>
#include <cstdlib>

/** A broken promise of the code under test in a fuzz target: reported like a crash, and libFuzzer keeps
    the input that caused it. */
#define ORVEL_FUZZ_CHECK(condition)                                                                     \
    do                                                                                                  \
    {                                                                                                   \
        if (! (condition))                                                                              \
        {                                                                                               \
            std::fprintf (stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
            std::abort();                                                                               \
        }                                                                                               \
    } while (false)
