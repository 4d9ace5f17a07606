#pragma once

#include "Profile.h"
#include "Win.h"

#include <fx/Processor.h>

#include <array>
#include <atomic>
#include <memory>

namespace denoise
{

/** How a learning pass ended; the face is told once. */
enum class LearnOutcome { none, learned, nothingHeard, tooShort };

/** What the face side asks of the audio side's profile. */
enum class ProfileCommand { none, take, forget };

/** The broadband noise reducer. Short-time spectral processing with a sine window at four-fold overlap,
    both channels in one complex transform; the noise is a learned profile or a minimum-statistics floor;
    a decision-directed Wiener gain above a REDUCTION floor, smoothed across frequency and in time.
    Latency: one window length. Reads the ten-value block of fxp::list(). */
class Engine : public orvel::fx::Processor
{
public:
    Engine();
    ~Engine() override;

    void idle (const float* params) override;
    juce::String saveState() override;
    void restoreState (const juce::String& text) override;

    /** Moves a finished learning result to the face side (message thread). */
    void collect();
    /** The one switch for a caller that shows no face (the command-line tool), set before processing: the
        windows leave no bands for a face, and work out the reduction only for the blocks announced with
        wantReduction. A plug-in leaves it off: every window leaves its bands and its reduction. */
    void runWithoutFace() noexcept { bandsShown = false; }
    /** Running without a face: whether the reduction is read after the coming block (audio thread, before
        it; the default is yes). A block where it is not works out no reduction; the next block where it is
        works it out from the last window's gains, so a read always sees the last analysed window's value. */
    void wantReduction (bool wanted) noexcept { reductionWanted = wanted; }
    /** The reduction of the last analysed window in dB, as report() shows it (any thread). */
    float shownReductionDb() const noexcept { return shownReduction.load (std::memory_order_relaxed); }
    /** Takes a profile of PROFILE_POINTS dB levels for the face copy and the audio side (message thread). */
    void giveProfile (const float* db, double profileFs);

    /** The window state of a quality (0 Fast, 1 Balanced, 2 Fine), or null before prepare. */
    const Win* window (int quality) const;
    /** The window state in use, or null before prepare. */
    const Win* inUse() const { return current; }

protected:
    void start() override;
    void reset() override;
    int latencyFor() override;
    void run (double* left, double* right, int n) override;
    void extra (juce::DynamicObject& data) override;
    void faceSetting (const juce::String& key, const juce::var& value) override;
    void other (const juce::var& msg) override;

private:
    // Block steps (Engine.cpp).
    bool selectWindow();
    void enter (Win& w);
    void deriveSettings();
    void passDry (double* left, double* right, int n);
    void moveSamples (double* left, double* right, int n);
    void mixListen (double* left, double* right, int n, bool listen);

    // Window analysis (Analysis.cpp).
    void analyse (Win& w);
    bool transformInput (Win& w);   // false for digital silence (nothing transformed)
    double powerSpectrum (Win& w);
    void gainRule (Win& w, const double* nz);
    bool smoothGains (Win& w);
    void resynthesise (Win& w);

    // Learning (Learning.cpp).
    void beginLearn();
    void startSegments (Win& w);
    void learnWindow (Win& w);
    void closeSeg (Win& w);
    void endLearn();
    void learnedMeans (Win& w);
    void handOffResult (LearnOutcome outcome);
    void retryHandOff();

    // Profile on the audio side and its hand-offs (ProfileState.cpp).
    void useProfile (Win& w);
    void takePending (bool wait);
    void takeProfile (const float* db, double profileFs);
    void forgetProfile();

    // Face values (Report.cpp).
    void publishBands (const Win& w, const double* nz);
    void publishScalars();
    void settleReduction();
    void post (juce::Array<juce::var>& posts, bool withSeconds);

    std::array<std::unique_ptr<Win>, 3> windows;   // one window state per quality: Fast, Balanced, Fine
    Win* current = nullptr;    // the window state whose length is the frame's latency
    bool useAdaptive = false;  // the adaptive floor is the noise in use: mode Adaptive, or no profile held
    bool soft = true;          // gains are smoothed across neighbouring bins (SMOOTHING above 0)
    double thr = 2.5;          // THRESHOLD as a power ratio
    double beta = 0.9;         // weight of the previous estimate in the decision-directed estimate
    double aAtt = 1.0;         // share of the way a rising gain moves per window
    double aRel = 0.2;         // share of the way a falling gain moves per window
    double listenMix = 0.0;    // 0 ... 1, glided share of what is taken away in the output (listen)
    // THRESHOLD, SMOOTHING, RELEASE and the hop time thr, beta, aAtt and aRel were last worked out from.
    std::array<float, 3> derivedFrom {};
    double derivedHopT = 0.0;
    bool derivedValid = false;
    // The last finite REDUCTION and THRESHOLD (dB): a setting that is not a finite number keeps them, so it
    // never reaches the floor table or the gain rule.
    float heldReduction = 0.0f, heldThreshold = 0.0f;
    double windowReduction = 0.0;   // dB, latest analysed window

    // Audio-side profile.
    bool hasProfile = false;
    bool learning = false;                           // a learning pass is running
    std::array<float, PROFILE_POINTS> profileDb {};  // the profile's levels, dB re full-scale sine
    double profFs = 0.0;                             // Hz, the rate the profile was learned at
    std::vector<double> profPow;                     // scratch: the profile as powers on a window's bins
    std::vector<float> profOut;                      // scratch: a learned result as profile levels
    LearnOutcome learnResult = LearnOutcome::none;   // of the last pass, until handed to the face side
    double learnSeconds = 0.0;                       // seconds heard by the last pass
    bool resultPending = false;                      // the hand-off found its lock taken; retried next block

    // Audio to face: a finished learning pass, under resultLock.
    juce::SpinLock resultLock;
    LearnOutcome resultKind = LearnOutcome::none;
    double resultSeconds = 0.0;
    std::array<float, PROFILE_POINTS> resultDb {};   // dB re full-scale sine
    double resultFs = 0.0;                           // Hz
    std::atomic<bool> resultReady { false };

    // Face to audio.
    juce::SpinLock pendingLock;
    std::array<float, PROFILE_POINTS> pendingDb {};
    double pendingFs = 0.0;
    std::atomic<ProfileCommand> pendingCommand { ProfileCommand::none };   // take means take pendingDb

    // Face side.
    std::atomic<bool> faceLearn { false }, faceListen { false }, profileWanted { false };
    std::atomic<float> shownReduction { 0.0f }, shownLearnSeconds { 0.0f };
    std::atomic<bool> shownLearning { false }, shownProfile { false }, shownAdaptive { false };
    std::atomic<int> shownSize { 0 };
    juce::SpinLock snapshotLock;
    /** One analysed window's bands as the audio thread leaves them: in, out and noise as powers, turned
        into dB by extra() on the message thread; the gain already in dB (the reduction needs it). */
    struct BandSnapshot
    {
        std::array<std::array<double, BANDS>, 3> power {};   // in, out, noise
        std::array<float, BANDS> gainDb {};
        std::array<bool, BANDS> inRange {};
        double refDb = 0.0;
    };
    BandSnapshot bandSnapshot;
    bool snapshotFresh = false;
    bool bandsShown = true;
    bool reductionWanted = true;
    // With the bands not shown: the window state whose last window's reduction is not worked out yet, or null.
    const Win* reductionOwed = nullptr;
    std::atomic<LearnOutcome> learnOutcome { LearnOutcome::none };
    std::atomic<float> shortSeconds { 0.0f };
    juce::CriticalSection faceProfileLock;
    bool hasFaceProfile = false;
    std::vector<float> faceProfileDb;
    double faceProfileFs = 0.0;
    double faceProfileSeconds = 0.0;
};

} // namespace denoise
