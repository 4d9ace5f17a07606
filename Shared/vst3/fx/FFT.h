#pragma once

#include <utility>
#include <vector>

namespace orvel::fx
{

/** In-place complex radix-2 decimation-in-time FFT of one fixed power-of-two length, double precision.
    Forward is unscaled; inverse divides by n, so forward then inverse returns the input.
    Every butterfly is the textbook one evaluated in the textbook order, with twiddles read from
    cos/sin tables of length n/2 at index j * (n / len), so results are reproducible bit for bit by
    any other implementation that follows the same arithmetic. Tables are built once here; run()
    allocates nothing, calls no trigonometry and keeps no state, so one object serves any thread. */
class Fft
{
public:
    /** n must be a power of two (1 ... 2^30). */
    explicit Fft (int n);

    /** Transforms the n complex values (re[k], im[k]) in place. */
    void run (double* re, double* im, bool inverse) const;

    /** The inverse transform without its final division by n: multiplying each value by 1.0 / n
        afterwards gives exactly run (re, im, true), so a caller can fold that scaling into its own pass. */
    void inverseUnscaled (double* re, double* im) const;

    int size() const noexcept { return n; }

    /** cos (2 pi i / n) and sin (2 pi i / n) for i = 0 ... n/2 - 1. */
    const std::vector<double>& cosTable() const noexcept { return cosT; }
    const std::vector<double>& sinTable() const noexcept { return sinT; }

private:
    void butterflies (double* re, double* im, bool inverse) const;
    void reorder (double* re, double* im) const;

    int n = 0;
    bool wide = false;             // the processor runs the AVX2 copy of the butterflies
    std::vector<int> rev;          // rev[i]: i with its lowest log2(n) bits reversed
    std::vector<std::pair<int, int>> quads;   // (i, rev[i]) for even i < n/2 with i <= rev[i]: see the constructor
    std::vector<double> cosT, sinT;
    // The same table values regrouped per stage, contiguous in j, so the inner loop reads them in
    // order: entries [half - 1, len - 1) hold cos/sin of j * (n / len) for the stage of length len.
    std::vector<double> stageCos, stageSin;
};

} // namespace orvel::fx
