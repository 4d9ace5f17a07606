/*
 * Turns the tool's options into file jobs, carries a job from opening its input to the finished
 * output, and words the result as JSON. sharedProfile settles a noise profile common to the whole
 * run, and batchJobs lists the work and rejects clashing outputs before any job starts.
 * denoiseFile then handles one job, learning from that input first if asked, and jsonLine
 * describes what came back. No state is kept between calls, and denoiseFile copies the settings it
 * may change, so several threads can share them. Failures travel as a reason text, in the error
 * string or in the FileResult.
 */
#include "Batch.h"
#include "AudioFiles.h"
#include "CommandLine.h"

#include <Profile.h>

#include <map>

namespace denoise
{

namespace
{

juce::File named (const juce::String& name)
{
    // getChildFile returns an absolute name as it is and resolves a relative one against the
    // working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

juce::String shownName (const juce::String& name)
{
    return isStandardStream (name) ? juce::String ("standard input") : name;
}

// The output keeps the input's sample format as far as its container allows, unless --float asks for float.
juce::String outputFormat (const ToolOptions& o, const juce::String& output, SoundFormat& fmt)
{
    const auto file = named (output);
    const bool toPipe = isStandardStream (output);
    fmt.flac = ! toPipe && isFlacName (file);
    // fmt arrives holding the input's format, so a name with none of these extensions keeps the
    // input's aiff flag.
    if (toPipe || file.hasFileExtension ("wav") || fmt.flac)
        fmt.aiff = false;
    else if (isAiffName (file))
        fmt.aiff = true;
    if (o.asFloat)
    {
        if (fmt.flac || fmt.aiff)
            return "--float needs a WAV output";
        fmt.bitsPerSample = 32;
    }
    // A 32-bit input becomes 24-bit in FLAC or AIFF; a 12-bit one would become 16-bit in FLAC. The
    // 32 bits set for --float never get here with either container, since that case has already
    // returned.
    if (fmt.flac)
        fmt.bitsPerSample = fmt.bitsPerSample <= 16 ? 16 : 24;
    else if (fmt.aiff && fmt.bitsPerSample == 32)
        fmt.bitsPerSample = 24;
    return {};
}

juce::String stretchText (const Stretch& s)
{
    return juce::String (s.from) + ":" + juce::String (s.to);
}

/** Learns the noise from a stretch of an open file (the whole file for a stretch not given) into
    settings.profile. `what` names the file in the reasons. */
bool learnFrom (SoundFileReader& reader, const Stretch& stretch, const juce::String& what, EngineSettings& settings,
                juce::String& error)
{
    const auto& fmt = reader.format();
    // Seconds are rounded to the nearest sample: 0.5 s at 44100 Hz starts at sample 22050. The end
    // is exclusive, so a stretch may stop exactly at fmt.length.
    const int64_t from = stretch.given ? (int64_t) std::llround (stretch.from * fmt.sampleRate) : 0;
    const int64_t to = stretch.given ? (int64_t) std::llround (stretch.to * fmt.sampleRate) : fmt.length;
    const auto where = stretch.given ? stretchText (stretch) + " s of " + what : what;
    if (to > fmt.length)
    {
        error = "the noise stretch " + stretchText (stretch) + " s reaches past the end of " + what
                + juce::String::formatted (" (%.2f s long)", (double) fmt.length / fmt.sampleRate);
        return false;
    }
    // learnNoise pulls the audio through this callback, so the reader has to stay open for the
    // whole call. settings.profile changes only when the outcome is learned.
    const auto learned = learnNoise (fmt.channels, fmt.sampleRate, from, to, settings,
                                     [&reader] (juce::AudioBuffer<float>& into, int64_t start, int count)
                                     { return reader.read (into, start, count); });
    switch (learned.outcome)
    {
        case LearnedNoise::learned:
            settings.profile = learned.profile;
            return true;
        case LearnedNoise::nothingHeard:
            error = "nothing was heard in " + where + " to learn the noise from (is it digital silence?)";
            return false;
        case LearnedNoise::tooShort:
            error = where + juce::String::formatted (" is too short to learn the noise from: %.2f s heard, %.2f s needed",
                                                     learned.seconds, learned.needed);
            return false;
        case LearnedNoise::unreadable:
            error = "cannot read the audio of " + what;
            return false;
    }
    return false;
}

bool isSoundName (const juce::File& file)
{
    return file.hasFileExtension ("wav;wave;rf64;aif;aiff;aifc;flac;ogg;oga;mp3");
}

/** The name a file gets in the output folder: its own, but .wav for the formats that are not written. */
juce::String outputName (const juce::String& name)
{
    // The leading slash makes an absolute path of a relative name, just so the extension can be
    // tested. Only the last extension is replaced: "a/take.1.mp3" gives "a/take.1.wav".
    const auto file = juce::File::createFileWithoutCheckingPath ("/" + name);
    return file.hasFileExtension ("ogg;oga;mp3") ? name.upToLastOccurrenceOf (".", false, false) + ".wav" : name;
}

} // namespace

bool batchJobs (const ToolOptions& o, std::vector<FileJob>& jobs, juce::String& error)
{
    const auto folder = named (o.outputFolder);
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        error = "cannot make the output folder " + folder.getFullPathName().quoted();
        return false;
    }
    // Catches outputs that meet only after renaming: a/x.ogg and b/x.wav would both write x.wav.
    std::map<juce::String, juce::String> inputOf;   // output path -> input
    auto add = [&] (const juce::String& input, const juce::String& relative) -> bool
    {
        const auto output = folder.getChildFile (outputName (relative));
        const auto path = output.getFullPathName();
        if (const auto known = inputOf.find (path); known != inputOf.end())
        {
            error = "two inputs would write " + path.quoted() + ": " + known->second + " and " + input;
            return false;
        }
        inputOf[path] = input;
        jobs.push_back ({ input, path });
        return true;
    };
    for (const auto& input : o.inputs)
    {
        const auto file = named (input);
        if (! file.isDirectory())
        {
            // A file named directly keeps just its file name and is taken whatever its extension.
            // A name that does not exist also becomes a job here, because only folders are told
            // apart.
            if (! add (input, file.getFileName()))
                return false;
            continue;
        }
        auto found = file.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true);
        // The order of a folder scan depends on the file system; sorting keeps the job order
        // repeatable.
        found.sort();
        for (const auto& f : found)
        {
            // Named as the user named the folder, so the lines and the summary read as the command line did.
            const auto relative = f.getRelativePathFrom (file);
            // Files already below the output folder are left out, so a second run does not take
            // the first run's results as input when that folder lies inside the input folder. The
            // added slash keeps "out" from matching "out2".
            if (isSoundName (f) && ! f.getFullPathName().startsWith (folder.getFullPathName() + "/")
                && ! add (input.trimCharactersAtEnd ("/") + "/" + relative, relative))
                return false;
        }
    }
    // Subfolders are made only after the whole list is accepted, so a name clash leaves none
    // behind.
    for (const auto& job : jobs)
        juce::File (job.output).getParentDirectory().createDirectory();
    return true;
}

FileResult denoiseFile (const FileJob& job, const ToolOptions& o, const EngineSettings& shared,
                        const std::function<void (double)>& progress)
{
    FileResult r;
    const bool fromPipe = isStandardStream (job.input), toPipe = isStandardStream (job.output);
    const auto in = named (job.input), out = named (job.output);
    const auto inName = shownName (job.input);
    // Returns a copy of r with what was filled in so far, so a failure after opening still reports
    // the input's format.
    auto failed = [&r] (const juce::String& reason)
    {
        r.outcome = FileResult::failed;
        r.error = reason;
        return r;
    };

    if (! toPipe && out.isDirectory())
        return failed ("the output " + out.getFullPathName().quoted() + " is a folder");
    if (! fromPipe && ! toPipe && sameFile (in, out))
        return failed ("the output must not be the input file (" + inName + ")");
    // Decided before the input is opened, so a skipped file costs no reading and its JSON line has
    // null for length, rate and channels.
    if (! toPipe && o.skipExisting && out.existsAsFile())
    {
        r.outcome = FileResult::skipped;
        return r;
    }

    SoundFileReader reader (ReadableFormats::withCodecs);
    juce::String error;
    if (! (fromPipe ? reader.openStandardInput (error) : reader.open (in, error)))
        return failed (error);
    r.opened = true;
    r.format = reader.format();
    // A copy is adapted for the output; r.format keeps describing the input.
    auto fmt = r.format;
    if (const auto problem = outputFormat (o, job.output, fmt); problem.isNotEmpty())
        return failed (problem);

    // The shared settings serve other jobs too, so a profile learned from this input goes into a
    // private copy.
    EngineSettings settings = shared;
    if (o.learn.given)
    {
        if (! learnFrom (reader, o.learn, inName, settings, error))
            return failed (error);
        // Saved before rendering starts, so the profile file remains even if the rendering fails.
        if (o.saveProfile.isNotEmpty() && ! writeProfile (named (o.saveProfile), settings.profile, error))
            return failed (error);
    }

    // Opened after the format check and the learning, so a failure in either never reaches the
    // output.
    AtomicSoundWriter writer;
    if (! (toPipe ? writer.openStandardOutput (fmt, error) : writer.open (out, fmt, error)))
        return failed (error);
    if (! renderFile (reader, writer, settings, r.summary, inName, error, progress))
        return failed (error);
    r.outcome = FileResult::denoised;
    return r;
}

juce::String jsonLine (const FileJob& job, const FileResult& r)
{
    auto* line = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive; the raw pointer is valid only as
    // long as it is.
    juce::var keep (line);
    const auto round = [] (double value, double step) { return std::round (value / step) * step; };
    line->setProperty ("input", job.input);
    line->setProperty ("output", job.output);
    const bool opened = r.opened;
    // An empty var is written as null, so a value that is not known keeps its key in the line.
    line->setProperty ("seconds", opened ? juce::var (round (r.seconds(), 1e-3)) : juce::var());
    line->setProperty ("rate", opened ? juce::var (r.format.sampleRate) : juce::var());
    line->setProperty ("channels", opened ? juce::var (r.format.channels) : juce::var());
    const bool measured = r.outcome == FileResult::denoised && r.summary.hasReduction;
    line->setProperty ("meanReduction", measured ? juce::var (round (r.summary.meanReduction, 0.01)) : juce::var());
    line->setProperty ("largestReduction", measured ? juce::var (round (r.summary.maxReduction, 0.01)) : juce::var());
    // The test on cpuSeconds prevents a division by zero. 60 s of sound in 0.5 s of CPU time gives
    // 120.
    const bool timed = r.outcome == FileResult::denoised && r.summary.cpuSeconds > 0;
    line->setProperty ("realtime", timed ? juce::var (round (r.seconds() / r.summary.cpuSeconds, 0.1)) : juce::var());
    line->setProperty ("outcome", r.outcome == FileResult::denoised ? "denoised" : r.outcome == FileResult::skipped ? "skipped" : "failed");
    if (r.outcome == FileResult::failed)
        line->setProperty ("error", r.error);
    return juce::JSON::toString (keep, true);
}

bool writeProfile (const juce::File& file, const juce::String& text, juce::String& error)
{
    // The closing line break is trimmed again when sharedProfile reads the file.
    if (file.replaceWithText (text + "\n", false, false, "\n"))
        return true;
    error = "cannot write the noise profile to " + file.getFullPathName().quoted();
    return false;
}

bool sharedProfile (const ToolOptions& o, EngineSettings& settings, juce::String& error)
{
    // A given profile file takes precedence: each case below returns, so learnFrom is not looked
    // at.
    if (o.profile.isNotEmpty())
    {
        const auto file = named (o.profile);
        if (! file.existsAsFile())
        {
            error = "cannot find the noise profile " + file.getFullPathName().quoted();
            return false;
        }
        const auto text = file.loadFileAsString().trim();
        // The decoded levels and rate serve only to check the text; the settings receive the text
        // itself.
        std::array<float, PROFILE_POINTS> db {};
        double fs = 0.0;
        switch (readProfileText (text, db.data(), fs))
        {
            case StateText::take:
                settings.profile = text;
                return true;
            case StateText::clear:
                error = o.profile + " is not a noise profile (one written by --save-profile)";
                return false;
            case StateText::ignore:
                error = o.profile + " holds a noise profile with a sample rate or a level out of range";
                return false;
        }
    }
    // With neither option there is nothing to share, which counts as success and leaves the
    // settings as they were.
    if (o.learnFrom.isEmpty())
        return true;
    SoundFileReader reader (ReadableFormats::withCodecs);
    if (! reader.open (named (o.learnFrom), error))
        return false;
    if (! learnFrom (reader, o.learnFromStretch, o.learnFrom, settings, error))
        return false;
    return o.saveProfile.isEmpty() || writeProfile (named (o.saveProfile), settings.profile, error);
}

} // namespace denoise
