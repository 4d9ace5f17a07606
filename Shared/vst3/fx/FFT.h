#pragma once

#include "Aligned.h"

#include <utility>
#include <vector>

namespace orvel::fx
{

/** In-place complex FFT of one fixed power-of-two length, double precision.
    Forward is unscaled; inverse divides by n, so forward then inverse returns the input.
    The forward transform runs radix-4 decimation-in-frequency passes from natural order into
    bit-reversed order (its last butterflies leave each block of 16 transposed), the inverse radix-4
    decimation-in-time passes from there back into natural order; each pass is two radix-2 stages with
    three twiddle products instead of four, and an odd power of two adds one radix-2 stage over the whole
    length. run() adds the permutation, while a caller that can work on bins where the passes leave them
    (a per-bin gain between a forward and an inverse transform) skips it with the scrambled pair, as
    StereoSpectrum does, the one place outside this class that knows where the bins are.
    Every twiddle is a cos/sin table entry (or its exact negative) of the whole length, so results
    agree with the textbook radix-2 transform to within rounding (a few units in the last place per
    stage), not bit for bit. Tables are built once here; no call allocates, calls trigonometry or keeps
    state, so one object serves any thread. */
class Fft
{
public:
    /** n must be a power of two (1 ... 2^30). */
    explicit Fft (int n);

    /** Transforms the n complex values (re[k], im[k]) in place, natural order in and out. */
    void run (double* re, double* im, bool inverse) const;

    /** The forward transform leaving bin k at position slots()[k]. */
    void forwardScrambled (double* re, double* im) const;

    /** The inverse of forwardScrambled without its division by n: bins where forwardScrambled leaves
        them in, n times the signal in natural order out. */
    void inverseScrambledUnscaled (double* re, double* im) const;

    /** forwardScrambled of the values l[(at + k) mod n] * window[k] (real parts) and r[(at + k) mod n] *
        window[k] (imaginary parts), k = 0 ... n - 1, into re and im: a window over two rings, such as the
        last n samples of a stereo signal, with the windowing done in the first pass. */
    void forwardScrambledFromRings (const double* l, const double* r, int at, const double* window, double* re,
                                    double* im) const;

    /** inverseScrambledUnscaled, then, for the result y, l[(at + k) mod n] += re (y[k]) * window[k] and
        r[(at + k) mod n] += im (y[k]) * window[k]: an overlap-add done in the last pass. re and im are left
        as scratch. */
    void inverseScrambledAddToRings (double* re, double* im, const double* window, double* l, double* r,
                                     int at) const;

    int size() const noexcept { return n; }

    /** Where the scrambled pair keeps bin k: rev(k), its lowest log2(n) bits reversed, for n < 16; from
        16 on, within each block of 16 places the place 4 m + e of rev(k) is 4 e + m (the last butterflies
        leave their results transposed). */
    const std::vector<int>& slots() const noexcept { return slot; }

    /** cos (2 pi i / n) and sin (2 pi i / n) for i = 0 ... n/2 - 1. */
    const AlignedVector<double>& cosTable() const noexcept { return cosT; }
    const AlignedVector<double>& sinTable() const noexcept { return sinT; }

private:
    void reorder (double* re, double* im) const;
    /** Whether the first and last passes reach the rings directly: from 64 values on, with `at` a multiple
        of n / 4 (where each quarter of the values is one run of the ring); else a pass of its own. */
    bool ringsInPasses (int at) const noexcept;

    int n = 0;
    int lanes = 1;                 // values per vector in the passes the processor runs: 1 (plain), 4 (AVX2
                                   // and FMA) or 8 (AVX-512)
    std::vector<int> rev;          // rev[i]: i with its lowest log2(n) bits reversed
    std::vector<int> slot;
    std::vector<std::pair<int, int>> quads;   // (i, rev[i]) for even i < n/2 with i <= rev[i]: see the constructor
    AlignedVector<double> cosT, sinT;
    // Per radix-4 pass of length len (q = len / 4), six rows of q: cos and sin of 2 pi m j / len for
    // m = 1, 2, 3 and j < q, contiguous in j; the pass of length len starts at passAt[log2 (len)].
    AlignedVector<double> passTw;
    std::vector<int> passAt;
};

} // namespace orvel::fx
