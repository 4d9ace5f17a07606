#pragma once

#include <fx/StereoSpectrum.h>

#include <array>
#include <vector>

namespace denoise
{

/** Base window length of the qualities Fast, Balanced and Fine, in samples at rates up to 70 kHz. */
inline constexpr int QUALITY_SIZE[3] = { 1024, 2048, 4096 };

/** Window length for a base size at a sample rate: doubled above 70 kHz, quadrupled above 140 kHz,
    so windows keep their length in time. */
int windowLength (int base, double fs);

/** Number of display bands, log-spaced from 20 Hz to 20 kHz. */
inline constexpr int BANDS = 96;

/** Rows of the tracker's store of sub-window minima (6 x 0.25 s watched). */
inline constexpr int STORE_ROWS = 6;

/** Passes of the tracker's peak limit. */
inline constexpr int PEAK_PASSES = 4;

/** Most learning segments kept; at this count neighbours are joined and segments grow twice as long. */
inline constexpr int MAX_SEGMENTS = 32;

/** Bins first ... last - 1 whose neighbourhoods are the bins k + lo ... k + hi, so that the sums over them
    are read from running sums in order; an `own` stretch stands for the bin's own value instead. */
struct Stretch
{
    int first = 0, last = 0, lo = 0, hi = 0;
    bool own = false;
};

/** Groups bins from ... to - 1 into stretches of equal offsets lo[k] - k and hi[k] - k; bins whose width is 0
    (when `widths` is given) form own stretches. Writes them into `out` (room for to - from), returns how many. */
int groupStretches (const int* lo, const int* hi, const int* widths, int from, int to, Stretch* out);

/** For the bins of each stretch, out[k] = sums[k + hi + 1] - sums[k + lo]: the sum over the neighbourhood
    from running sums (sums[i] = the sum of values[0 ... i - 1]); out[k] = values[k] in an own stretch. */
void neighbourhoodSums (const double* sums, const double* values, const Stretch* stretches, int count, double* out);

/** sums[0] = 0 and sums[k + 1] = sums[k] + values[k] for k < count, added up in four quarters side by side
    (so the additions do not wait on each other), each quarter then raised by the sum before it. The order
    of the additions differs from one pass, not their error bound where the values are of one sign (powers)
    or of one order of magnitude (logarithms). */
void runningSums (const double* values, double* sums, int count);

/** Everything the noise reducer needs for one window size: sizes, transform, window, rings, the per-bin
    arrays of the gain rule, the noise tracker and the learning pass, the tables that depend only on
    the size and the rate, and the counters of the running state. Sized once, when built; the audio
    thread only reads and writes it. */
class Win
{
public:
    /** size: window length N (power of two); base: 1024, 2048 or 4096 (selects the tracker bias). */
    Win (int size, int base, double fs);

    /** Forgets the running state (rings, tracker, gains, learning sums); keeps the tables, the learned
        noise, the setting-dependent tables with their keys, and the learning segments. */
    void clear();

    /** Remakes the gain-smoothing half-widths `wSm` for a SMOOTHING (percent) unless they were made
        for it: about 20 Hz * R to each side at the bottom, growing by 3 % of the bin index times R,
        at most 64 bins, with R = SMOOTHING / 100 held within 0 ... 1. */
    void makeWidths (float smoothing);

    /** Remakes the gain floor `floor` for REDUCTION (dB) and TILT (percent) unless it was made for them:
        -REDUCTION dB, of which a positive TILT spares the highs and a negative one the lows. */
    void makeFloor (float reduction, float tilt);

    // Sizes and times.
    int size;        // window length N, samples
    int mask;        // N - 1: ring positions wrap with it
    int hop;         // N / 4 samples between analysed windows (four overlap)
    int half;        // N / 2, the highest bin
    int nb;          // bin count, half + 1 (bins 0 ... half)
    double hopT;     // seconds per hop
    double binHz;    // bin spacing, Hz
    int sub;         // tracker sub-window, in windows (about 0.25 s)
    int warm;        // tracker warm-up, in windows (about 0.12 s)
    double aS;       // tracker smoothing coefficient per window
    double bias;     // mean over minimum of smoothed steady noise
    double refDb;    // dB re full-scale sine + refDb = dB on the engine's power scale

    // Running state.
    int pos = 0;     // input ring write position, 0 ... N - 1
    int opos = 0;    // output ring read position, 0 ... N - 1
    int fill = 0;    // samples taken since the last analysed window, 0 ... hop - 1
    int frames = 0;  // windows since the last clear; only whether it has reached 4 matters
    int cnt = 0;     // windows summed while learning
    // The noise tracker's counters.
    int tn = 0;      // warm-up windows seen, up to warm
    int tv = 0;      // windows in the current sub-window, up to sub
    int su = 0;      // next slot of store to write, 0 ... 5
    int sf = 0;      // sub-windows stored, 0 ... 6
    int tt = 0;      // windows watched for the bias, 0 ... 6 * sub
    // The learning pass's segments.
    int sn = 0;      // windows in the current segment
    int sLen = 4;    // windows per segment; doubles each time the 32 stored ones are joined pairwise
    int ns = 0;      // segments stored, 0 ... 32

    // Keys of the setting-dependent tables.
    float wKey = -1.0f;                      // SMOOTHING (%) wSm was made for; -1: not yet
    float redKey = -1e9f, tiltKey = -1e9f;   // REDUCTION (dB) and TILT (%) floor was made for

    orvel::fx::StereoSpectrum spectrum;   // the window's stereo spectrum, bins 0 ... half

    orvel::fx::AlignedVector<double> win;                 // sin (pi (i + 0.5) / N), analysis and synthesis
    // win times 0.5 / N: the synthesis window with the inverse transform's 1 / N and the overlap's 0.5 (four
    // overlapping sine windows squared sum to 2) folded in; powers of two, so it rounds as the three products.
    orvel::fx::AlignedVector<double> synthesis;
    // Per-bin arrays hold powers on the engine's scale (power per bin / 2N) unless said otherwise.
    orvel::fx::AlignedVector<double> inL, inR;            // N each: input rings
    orvel::fx::AlignedVector<double> outL, outR;          // N each: output rings; windows are added in, samples taken out and zeroed
    std::vector<double> psd;                 // nb: power of the current window
    std::vector<double> psdSums;             // nb + 1: running sums of psd (psdSums[k] = psd[0] + ... + psd[k - 1])
    std::vector<double> cs;                  // nb + 1: running sums, scratch of the gain smoothing and the tracker
    std::vector<double> noise;               // nb: learned noise, from the profile
    std::vector<double> floor;               // nb: smallest gain allowed (linear), from REDUCTION and TILT
    std::vector<double> prior;               // nb: a-priori signal-to-noise state (power ratio)
    std::vector<double> gain;                // nb: smoothed gain, the one applied (linear)
    std::vector<double> nextGain;            // nb: scratch, the next window's gains until they pass the check
    std::vector<double> tmp;                 // nb: raw gain before smoothing; scratch of the learned mean
    std::vector<double> acc;                 // nb: learning, sum of psd over the heard windows
    std::vector<double> sm;                  // nb: tracker, power smoothed over aS
    std::vector<double> actMin;              // nb: tracker, minimum of sm in the current sub-window
    std::vector<double> minSt;               // nb: tracker, minimum over the stored sub-windows
    std::vector<double> nAd;                 // nb: the adaptive noise floor
    std::vector<double> lg;                  // nb: tracker, log scratch
    std::vector<double> biased;              // nb: tracker, the biased minimum whose log lg takes
    // Per bin, the last argument of the tracker's log with the result, for the one-at-a-time maths (most
    // bins' minima hold still from one window to the next). Each pair is a true (x, log (x)) from
    // construction on, so clear() leaves them alone.
    std::vector<double> logArg, logOf;
    std::vector<double> store;               // 6 rows of nb: sub-window minima
    std::vector<double> logF;                // 0 at 20 Hz ... 1 at 20 kHz
    std::vector<double> seg;                 // 32 rows of nb: learning segment means
    std::vector<double> sacc;                // nb: learning, sum of psd in the current segment
    std::array<double, 32> srt {};           // learning: one bin's segment values, sorted
    std::vector<int> wSm;                    // gain smoothing half-width per bin
    // The span each half-width covers: first and last bin, and the bin count (1 where wSm is 0).
    std::vector<int> smLo, smHi;
    std::vector<double> smCount;
    std::vector<double> span;                // scratch: neighbourhood sums
    // The tracker's peak-limit span per bin (from wPk), first bin, last bin and one over the bin count.
    std::vector<int> pkLo, pkHi;
    std::vector<double> pkShare;
    // Per bin i, the first and last bin k whose peak-limit span holds i (the spans' ends only grow with k).
    std::vector<int> pkFirst, pkLast;
    std::vector<double> drop;                // nb: scratch, how far the peak limit lowered each bin in a pass
    std::vector<int> lowered;                // PEAK_PASSES * nb: scratch, the bins each pass lowered
    // The same spans grouped into stretches, for the gain smoothing (bins 0 ... half) and the peak limit
    // (bins 1 ... half); room for one per bin, the counts in use beside them.
    std::vector<Stretch> smStretches, pkStretches;
    int smStretchCount = 0, pkStretchCount = 0;
    std::vector<int> wPk;                    // tracker peak-limit half-width per bin, 8 ... 48

    // Display bands: first bin and last bin, or -1 (out of range) / -2 (interpolated, with bFr).
    std::array<int, BANDS> bLo {}, bHi {};
    std::array<double, BANDS> bFr {};

private:
    void fillTables();
    void fillBands();
};

} // namespace denoise
