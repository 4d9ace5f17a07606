#pragma once

namespace orvel::fx
{

/** out[i] = log (in[i]), i < count; out may be in. Four at a time with glibc's vector maths where the
    processor has AVX2 (within a few units in the last place of std::log, not always equal to it), one at
    a time with std::log elsewhere and in the ORVEL_SIMD=plain build. */
void logs (const double* in, double* out, int count) noexcept;

/** out[i] = log10 (in[i]), i < count, chosen as logs is. */
void log10s (const double* in, double* out, int count) noexcept;

/** out[i] = exp (in[i]), i < count, chosen as logs is. */
void exps (const double* in, double* out, int count) noexcept;

/** logs for values that mostly repeat from one call to the next. Both copies keep each position's last
    argument and result (lastIn, lastOut, count each, a true pair from the start): the one-at-a-time copy
    calls std::log only where the argument's bits changed, the four-at-a-time copy calls the vector log only
    for groups of four where an argument changed (a +0 for a -0 counts as unchanged: both logs are -inf). */
void logsOfRepeating (const double* in, double* out, int count, double* lastIn, double* lastOut) noexcept;

} // namespace orvel::fx
