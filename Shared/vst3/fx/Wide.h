#pragma once

// A function marked ORVEL_WIDE is compiled three times, plain, for AVX2 and for AVX-512, and the widest copy
// the processor has runs. Only the number of lanes changes, never the arithmetic: the DSP libraries build with
// -ffp-contract=off (no fused multiply-add) and without -ffast-math (no reassociation), so all copies
// round identically. Mark only loops whose iterations are independent; running sums stay scalar.
// ORVEL_PLAIN_ONLY=1 (CMake: ORVEL_SIMD=plain) leaves only the plain copies, to check them on a machine with
// AVX2; ORVEL_AVX2_WIDEST=1 (ORVEL_SIMD=avx2) leaves out the AVX-512 copies, to check the AVX2 ones on a machine
// with AVX-512.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && ! ORVEL_PLAIN_ONLY
#if ORVEL_AVX2_WIDEST
#define ORVEL_WIDE __attribute__ ((target_clones ("avx2", "default")))
#else
#define ORVEL_WIDE __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#endif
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

/** True where the processor runs AVX-512 code (and AVX2 code) and the build keeps the AVX-512 copies. */
inline bool hasAvx512() noexcept
{
#if ORVEL_AVX2_WIDEST
    return false;
#else
    return hasAvx2() && __builtin_cpu_supports ("avx512f");
#endif
}
} // namespace orvel::fx
#endif
