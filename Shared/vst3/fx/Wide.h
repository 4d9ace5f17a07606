#pragma once

// A function marked ORVEL_WIDE is compiled three times, plain, for AVX2 and for AVX-512, and the widest copy
// the processor has runs. Only the number of lanes changes, never the arithmetic: the DSP libraries build with
// -ffp-contract=off (no fused multiply-add) and without -ffast-math (no reassociation), so all copies
// round identically. Mark only loops whose iterations are independent; running sums stay scalar.
// Building with -DORVEL_PLAIN_ONLY=1 leaves only the plain copies, to check them on a machine with AVX2.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && ! ORVEL_PLAIN_ONLY
#define ORVEL_WIDE __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#define ORVEL_WIDE_MATH 1   // glibc's vector logarithm and exponential (WideMath.h)
#define ORVEL_WIDE_GATHERS 1   // indexed loads written out for AVX2, chosen at run time
#else
#define ORVEL_WIDE
#define ORVEL_WIDE_MATH 0
#define ORVEL_WIDE_GATHERS 0
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace orvel::fx
{
/** True where the processor runs AVX2 code. */
inline bool hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
} // namespace orvel::fx
#endif
