// denoise: the full noise reducer over sound files, one or a whole batch on every core.

#include "Batch.h"
#include "CommandLine.h"
#include "FileStreams.h"
#include "Options.h"
#include "SignalCleanup.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{

using namespace denoise;

// Code 1 stands for work that failed, 2 for options, names or destinations that cannot be used.
int fail (const juce::String& message, int code = 1)
{
    std::fprintf (stderr, "denoise: %s\n", message.toRawUTF8());
    return code;
}

/** Runs the jobs on `jobs` threads, with one progress line for the batch, a line per file and the JSON lines. */
class BatchRun
{
public:
    // The vectors are sized from the member jobs, which is declared before them and so already
    // holds the moved list. Atomics cannot be moved, so fractions must keep this size.
    BatchRun (const ToolOptions& o, const EngineSettings& s, std::vector<FileJob> list)
        : options (o), settings (s), jobs (std::move (list)), results (jobs.size()), fractions (jobs.size())
    {
        // The lines go to standard error when the sound fills standard output.
        lines = jobs.size() == 1 && isStandardStream (jobs[0].output) ? stderr : stdout;
    }

    // Without a JSON option this succeeds and json stays -1, which turns off the writing in
    // work().
    bool openJson (juce::String& error)
    {
        if (options.json.isEmpty())
            return true;
        // Appended with one write per line: several runs (GNU parallel's) may share the file.
        json = ::open (juce::File::getCurrentWorkingDirectory().getChildFile (options.json).getFullPathName().toRawUTF8(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (json < 0)
            error = "cannot write the JSON lines to " + options.json.quoted() + ": " + juce::String (std::strerror (errno));
        return json >= 0;
    }

    ~BatchRun()
    {
        if (json >= 0)
            ::close (json);
    }

    void run()
    {
        // No more threads than jobs: 8 asked for with 3 files gives 3. The list must not be empty,
        // or the upper limit would fall below the lower one.
        const int threads = juce::jlimit (1, (int) jobs.size(), options.jobs);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([this] { work(); });
        {
            std::unique_lock lock (mutex);
            while (finished < jobs.size())
            {
                showProgress();
                // Waiting releases the mutex so the workers can report. The timeout redraws the
                // bar while a long file is still running, and the loop tests finished again after
                // each wake-up.
                done.wait_for (lock, std::chrono::milliseconds (200));
            }
            bar.finish();
        }
        // After the joins, summarise() and main can read the results and jsonFailed without the
        // lock.
        for (auto& w : workers)
            w.join();
    }

    /** The summary for a batch; returns the exit status. */
    int summarise() const
    {
        juce::StringArray failures;
        int denoised = 0, skipped = 0;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            if (results[i].outcome == FileResult::failed)
                failures.add (jobs[i].input);
            denoised += results[i].outcome == FileResult::denoised ? 1 : 0;
            skipped += results[i].outcome == FileResult::skipped ? 1 : 0;
        }
        // A single file has already had its own line from report(), so only a batch gets a
        // summary.
        if (options.batch())
        {
            auto line = juce::String (denoised) + " of " + juce::String ((int) jobs.size()) + " files denoised";
            if (skipped > 0)
                line << ", " << skipped << " skipped (their output exists)";
            if (! failures.isEmpty())
                line << ", " << failures.size() << " failed: " << failures.joinIntoString (", ");
            std::fprintf (failures.isEmpty() ? lines : stderr, "denoise: %s\n", line.toRawUTF8());
        }
        // Skipped files do not count as failures, so a batch in which all outputs exist returns 0.
        return failures.isEmpty() ? 0 : 1;
    }

private:
    void work()
    {
        for (;;)
        {
            // Each index goes to exactly one thread. A thread stops at its first index past the
            // end, so 3 jobs on 2 threads leave the counter at 5.
            const size_t i = next.fetch_add (1);
            if (i >= jobs.size())
                return;
            // Runs without the lock, so files are processed in parallel. Relaxed order is enough
            // because the fractions feed only the progress display.
            auto result = denoiseFile (jobs[i], options, settings,
                                       [this, i] (double f) { fractions[i].store (f, std::memory_order_relaxed); });
            // Failed and skipped files may never report progress; they count as complete here so
            // the bar can reach its end.
            fractions[i].store (1.0);
            // Built before the result is moved from.
            const auto line = jsonLine (jobs[i], result);
            // One lock covers the result, the printed line, the JSON line and the count, so lines
            // of different files do not mix.
            std::lock_guard lock (mutex);
            results[i] = std::move (result);
            report (i);
            if (json >= 0)
            {
                const auto text = (line + "\n").toStdString();
                if (! writeAll (json, text.data(), text.size()))
                    jsonFailed = true;
            }
            // Counted last, so run() cannot see the batch as finished while a file's line is still
            // to be printed.
            ++finished;
            done.notify_all();
        }
    }

    void report (size_t i)
    {
        const auto& r = results[i];
        // The bar is ended before a line is printed; the next showProgress() draws it again. The
        // caller must hold the mutex.
        bar.finish();
        const auto who = options.batch() ? jobs[i].input + ": " : juce::String();
        // The input's name is put in front only if the reason does not already contain it.
        if (r.outcome == FileResult::failed)
            std::fprintf (stderr, "denoise: %s\n", (options.batch() && ! r.error.contains (jobs[i].input) ? who + r.error : r.error).toRawUTF8());
        else if (r.outcome == FileResult::skipped)
            std::fprintf (lines, "denoise: %sskipped, %s exists\n", who.toRawUTF8(), jobs[i].output.toRawUTF8());
        else
        {
            const auto to = isStandardStream (jobs[i].output) ? juce::String ("standard output")
                                                              : juce::File::getCurrentWorkingDirectory().getChildFile (jobs[i].output).getFullPathName();
            std::fprintf (lines, "denoise: %s%s -> %s\n", who.toRawUTF8(), describeRender (r.format, r.summary).toRawUTF8(), to.toRawUTF8());
        }
        std::fflush (lines);
    }

    // Called with the mutex held, since it reads finished and draws the bar.
    void showProgress()
    {
        double sum = 0.0;
        for (const auto& f : fractions)
            sum += f.load (std::memory_order_relaxed);
        const auto files = jobs.size() > 1 ? juce::String::formatted ("  %d of %d files", (int) finished, (int) jobs.size())
                                           : juce::String();
        // Files weigh the same whatever their length: with 4 files, two done and one half done,
        // the bar shows 2.5 / 4 = 0.625.
        bar.show (sum / (double) jobs.size(), files);
    }

    // Both references point to objects in main, which must outlive this one.
    const ToolOptions& options;
    const EngineSettings& settings;
    // Constant after construction, so the workers read it without the lock.
    const std::vector<FileJob> jobs;
    std::vector<FileResult> results;
    std::vector<std::atomic<double>> fractions;
    std::atomic<size_t> next { 0 };
    size_t finished = 0;
    std::mutex mutex;
    std::condition_variable done;
    ProgressBar bar;
    FILE* lines = stdout;
    int json = -1;

public:
    bool jsonFailed = false;
};

} // namespace

int main (int argc, char** argv)
{
    // Set up before any output is opened or any worker thread starts.
    removeTemporaryFileOnSignals();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    ToolOptions o;
    if (const auto problem = parseOptions (args, o); problem.isNotEmpty())
    {
        fail (problem, 2);
        std::fputs (usageText().toRawUTF8(), stderr);
        return 2;
    }
    if (o.help)
    {
        std::fputs (usageText().toRawUTF8(), stdout);
        return 0;
    }
    if (o.version)
    {
        std::puts ("denoise " DENOISE_VERSION);
        return 0;
    }
    // Only a single output is checked here; in a batch the output names are derived from the
    // inputs.
    if (! o.batch())
        if (const auto other = unwritableFormatNamed (o.output, true); other.isNotEmpty())
            return fail ("the output name " + o.output.quoted() + " asks for " + other
                             + ", which this tool does not write; name it .wav, .flac, .aif or .aiff",
                         2);

    juce::ScopedJuceInitialiser_GUI juce;
    EngineSettings settings = o.engine;
    juce::String error;
    // Done once before any job starts, so the workers find the shared profile ready.
    if (! sharedProfile (o, settings, error))
        return fail (error);

    std::vector<FileJob> jobs;
    if (o.batch() && ! batchJobs (o, jobs, error))
        return fail (error, 2);
    if (! o.batch())
        jobs.push_back ({ o.inputs[0], o.output });
    // Only a batch can end up empty. BatchRun relies on this exit, since it divides by the number
    // of jobs.
    if (jobs.empty())
        return fail ("no sound files (.wav, .aif, .aiff, .flac, .ogg, .mp3) in " + o.inputs.joinIntoString (", "), 1);

    BatchRun batch (o, settings, std::move (jobs));
    if (! batch.openJson (error))
        return fail (error, 2);
    batch.run();
    const int status = batch.summarise();
    // Checked after the summary has been printed; lost JSON lines make the run fail even if all
    // files were denoised.
    if (batch.jsonFailed)
        return fail ("writing the JSON lines to " + o.json.quoted() + " failed");
    return status;
}
