#pragma once

#include "FFT.h"

#include <vector>

namespace orvel::fx
{

/** One windowed stretch of a stereo signal in the frequency domain, for an effect that reads each bin's power
    and applies one real gain per bin: both channels in one complex transform (left in the real parts, right in
    the imaginary ones). Callers see bins 0 ... n/2 only; where the transform keeps them between its passes
    stays in here, so a window costs no reordering. A real gain, the same at +f and -f, keeps the channels
    apart on the way back. Sized once, when built; the calls neither allocate nor lock, and one object serves
    one thread at a time. */
class StereoSpectrum
{
public:
    /** n: the window length, a power of two (1 ... 2^30). */
    explicit StereoSpectrum (int n);

    int size() const noexcept { return fft.size(); }
    /** Bins 0 ... n/2: n/2 + 1. */
    int bins() const noexcept { return (int) binSlot.size(); }

    /** Transforms l[(at + k) mod n] * window[k] and r[(at + k) mod n] * window[k], k = 0 ... n - 1: the last n
        samples of two rings, oldest first, when at is the rings' write position. */
    void analyse (const double* l, const double* r, int at, const double* window);

    /** power[k] = (|L[k]|^2 + |R[k]|^2) / n for k = 0 ... n/2, the two channels' power in bin k added up,
        worked out as (|Z[k]|^2 + |Z[n - k]|^2) / 2n from the joint transform Z (always in that order, so
        the results never change with the processor). */
    void binPowers (double* power);

    /** Multiplies bin k of both channels by gains[k], k = 0 ... n/2. */
    void applyGains (const double* gains);

    /** The inverse transform without its division by n, overlap-added: l[(at + k) mod n] += left (k) *
        window[k] and r[(at + k) mod n] += right (k) * window[k]. Leaves the spectrum as scratch. */
    void addTo (double* l, double* r, int at, const double* window);

private:
    Fft fft;
    AlignedVector<double> re, im;
    // Bin k (k = 0 ... n/2) sits at slot binSlot[k] and bin n - k at mirrorSlot[k]; slot i takes the gain
    // of bin slotBin[i] (k or n - k).
    std::vector<int> binSlot, mirrorSlot, slotBin;
    std::vector<double> slotPower;   // n: scratch, each slot's power
};

} // namespace orvel::fx
