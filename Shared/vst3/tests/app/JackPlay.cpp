// orvel_jackplay: plays a WAV file into JACK ports and records other JACK ports over the same frames, so that
// an application test hears what a host or the standalone application makes of a known signal.
//
//   orvel_jackplay IN.wav OUT.wav [-n NAME] [-t TAIL_SECONDS] [-o DESTINATION]... [-i SOURCE]...
//
// Output port k (one per channel of IN) is connected to the k-th DESTINATION, input port k to the k-th SOURCE.
// Playing and recording start together in the first cycle after every connection is made; the recording
// lasts as long as IN plus the tail (default 0.5 s) and is written as 32-bit float WAV.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Channel c of frame f is at samples[f * channels + c].
struct Audio
{
    int channels = 0;
    uint32_t rate = 0;
    std::vector<float> samples; // interleaved

    // The guard keeps a default-constructed Audio from dividing by zero; it has 0 frames.
    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
};

// Starts at the last, most significant byte and shifts the others in below it: 44 AC (hex) gives
// 0xAC44, which is 44100. At most 4 bytes fit the result.
uint32_t littleEndian (const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// One sample of integer PCM (16, 24 or 32 bits) or 32-bit float, scaled to -1 ... 1.
float decodeSample (const unsigned char* p, uint32_t format, int bits)
{
    if (format == 3)
    {
        float f;
        std::memcpy (&f, p, sizeof f);
        return f;
    }
    // Moving the sample to the top of the word puts its sign bit in bit 31, so one divisor serves
    // all widths. In 16 bits, 0x4000 becomes 0x40000000 and gives 0.5, and 0x8000 gives -1.
    const uint32_t raw = littleEndian (p, bits / 8) << (32 - bits);
    return (float) ((double) (int32_t) raw / 2147483648.0);
}

// Reads PCM 16/24/32-bit or 32-bit float WAV (plain or extensible format). Returns an error text, or empty.
std::string readWav (const std::string& path, Audio& audio)
{
    std::ifstream file (path, std::ios::binary);
    // A file that cannot be opened yields no bytes and is reported by the size check below.
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return "not a WAV file: " + path;

    uint32_t format = 0;
    int bits = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    // Walks the chunks by their sizes, skipping unknown ones. Format and data are judged after the
    // loop, so their order in the file does not matter.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const unsigned char* chunk = bytes.data() + at;
        // A size that runs past the end of the file is cut to what is there, so a truncated
        // recording is read as far as it goes.
        const size_t size = std::min<size_t> (littleEndian (chunk + 4, 4), bytes.size() - at - 8);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            format = littleEndian (chunk + 8, 2);
            audio.channels = (int) littleEndian (chunk + 10, 2);
            audio.rate = littleEndian (chunk + 12, 4);
            bits = (int) littleEndian (chunk + 22, 2);
            // The extensible format keeps the real format code in the first two bytes of its
            // subformat, 24 bytes into the chunk body, hence the need for at least 26 bytes.
            if (format == 0xFFFE && size >= 26)
                format = littleEndian (chunk + 32, 2);
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = size;
        }
        // Chunks are padded to an even length, which the size field does not count: a 5-byte body
        // advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }

    const bool supported = (format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32);
    if (! supported || audio.channels < 1 || data == nullptr)
        return "unsupported WAV (16/24/32-bit PCM or 32-bit float expected): " + path;

    const size_t width = (size_t) bits / 8, count = dataSize / width;
    // Drops an incomplete last frame: 7 stereo samples become 6. The support check above
    // guarantees that neither width nor channels is zero here.
    audio.samples.resize (count - count % (size_t) audio.channels);
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = decodeSample (data + i * width, format, bits);
    return {};
}

void putLittleEndian (std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xFF));
}

// The header takes 58 bytes: 12 for RIFF and WAVE, 26 for the format chunk, 12 for fact and 8 for
// the data chunk's head. The RIFF size leaves out its own first 8 bytes, hence 50 plus the data.
bool writeFloatWav (const std::string& path, const Audio& audio)
{
    const uint32_t dataBytes = (uint32_t) (audio.samples.size() * sizeof (float));
    std::string header = "RIFF";
    putLittleEndian (header, 50 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian (header, 18, 4);
    putLittleEndian (header, 3, 2); // IEEE float
    putLittleEndian (header, (uint32_t) audio.channels, 2);
    putLittleEndian (header, audio.rate, 4);
    putLittleEndian (header, audio.rate * (uint32_t) audio.channels * 4, 4);
    putLittleEndian (header, (uint32_t) audio.channels * 4, 2);
    putLittleEndian (header, 32, 2);
    putLittleEndian (header, 0, 2); // no extension
    header += "fact";
    putLittleEndian (header, 4, 4);
    putLittleEndian (header, (uint32_t) audio.frames(), 4);
    header += "data";
    putLittleEndian (header, dataBytes, 4);

    std::ofstream file (path, std::ios::binary);
    file.write (header.data(), (std::streamsize) header.size());
    file.write (reinterpret_cast<const char*> (audio.samples.data()), (std::streamsize) dataBytes);
    return (bool) file;
}

// Shared by the main thread and JACK's threads. The main thread fills in the ports and buffers
// before activation, hands over by setting rolling, and takes the recording back once done is set.
struct Session
{
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outputs, inputs;
    const Audio* playing = nullptr;
    Audio recording; // sized before activation: the process callback only writes into it
    size_t position = 0; // frames played, touched by the process callback only
    std::atomic<bool> rolling { false }, done { false }, serverGone { false };
};

int process (jack_nframes_t frames, void* arg)
{
    auto& s = *static_cast<Session*> (arg);
    // The acquire pairs with main's release of rolling. A relaxed read of done is enough because
    // this callback is the one that sets it.
    const bool active = s.rolling.load (std::memory_order_acquire) && ! s.done.load (std::memory_order_relaxed);
    const size_t playFrames = s.playing->frames(), recordFrames = s.recording.frames();

    // Outputs are written in inactive cycles too, since a port buffer may hold old data. Once the
    // input has run out, the same expression plays silence through the tail. The stride is the
    // port count, which equals the file's channel count.
    for (size_t c = 0; c < s.outputs.size(); ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (s.outputs[c], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const size_t frame = s.position + i;
            out[i] = active && frame < playFrames ? s.playing->samples[frame * s.outputs.size() + c] : 0.0f;
        }
    }
    // Position stays at 0 until rolling is set, so playing and recording both begin at frame 0 of
    // the same cycle.
    if (! active)
        return 0;

    for (size_t c = 0; c < s.inputs.size(); ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (s.inputs[c], frames));
        // The last cycle is usually used in part: with 1000 frames to record and cycles of 512,
        // the second stores 488.
        for (jack_nframes_t i = 0; i < frames && s.position + i < recordFrames; ++i)
            s.recording.samples[(s.position + i) * s.inputs.size() + c] = in[i];
    }
    s.position += frames;
    // The release makes the recorded samples visible to the main thread when it sees done.
    if (s.position >= recordFrames)
        s.done.store (true, std::memory_order_release);
    return 0;
}

// Runs on a JACK thread, so it just raises a flag for main's waiting loop to notice.
void onShutdown (void* arg)
{
    static_cast<Session*> (arg)->serverGone.store (true);
}

struct Options
{
    std::string in, out, name = "orvel_jackplay";
    double tailSeconds = 0.5;
    std::vector<std::string> destinations, sources;
};

// An option in last place has no value, falls through to the dash test and is rejected. At least
// one source is required, while destinations may be left out.
bool parse (int argc, char** argv, Options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "-n" && hasValue)
            o.name = argv[++i];
        else if (a == "-t" && hasValue)
            o.tailSeconds = std::atof (argv[++i]);
        else if (a == "-o" && hasValue)
            o.destinations.push_back (argv[++i]);
        else if (a == "-i" && hasValue)
            o.sources.push_back (argv[++i]);
        else if (a.empty() || a[0] == '-')
            return false;
        else
            positional.push_back (a);
    }
    if (positional.size() != 2 || o.sources.empty() || o.tailSeconds < 0)
        return false;
    o.in = positional[0];
    o.out = positional[1];
    return true;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "orvel_jackplay: %s\n", message.c_str());
    return 1;
}

// EEXIST means the two ports are already connected, which is as good as connecting them. The
// output port goes first, the input port second.
bool connect (jack_client_t* client, const std::string& from, const std::string& to)
{
    const int result = jack_connect (client, from.c_str(), to.c_str());
    return result == 0 || result == EEXIST;
}

// Registers and connects the ports. Returns an error text, or empty.
std::string openPorts (Session& s, const Options& o)
{
    for (int c = 0; c < s.playing->channels; ++c)
        s.outputs.push_back (jack_port_register (s.client, ("out_" + std::to_string (c + 1)).c_str(),
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (size_t c = 0; c < o.sources.size(); ++c)
        s.inputs.push_back (jack_port_register (s.client, ("in_" + std::to_string (c + 1)).c_str(),
                                                JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // Checked before activation, because from then on the callback asks for the buffer of each of
    // these ports.
    for (auto* port : s.outputs)
        if (port == nullptr)
            return "cannot register an output port";
    for (auto* port : s.inputs)
        if (port == nullptr)
            return "cannot register an input port";

    jack_set_process_callback (s.client, process, &s);
    jack_on_shutdown (s.client, onShutdown, &s);
    // JACK connects ports of active clients only, so activation has to come before the
    // connections. The callback already runs meanwhile, sending silence because rolling is still
    // false.
    if (jack_activate (s.client) != 0)
        return "cannot activate the client";

    // Surplus destinations are ignored, and outputs without one stay unconnected. Asking JACK for
    // the port name gives the full name, even if the server changed the client's name to make it
    // unique.
    for (size_t c = 0; c < o.destinations.size() && c < s.outputs.size(); ++c)
        if (! connect (s.client, jack_port_name (s.outputs[c]), o.destinations[c]))
            return "cannot connect to " + o.destinations[c];
    for (size_t c = 0; c < o.sources.size(); ++c)
        if (! connect (s.client, o.sources[c], jack_port_name (s.inputs[c])))
            return "cannot connect from " + o.sources[c];
    return {};
}

} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: orvel_jackplay IN.wav OUT.wav [-n NAME] [-t TAIL_SECONDS] [-o DESTINATION]... -i SOURCE...\n");
        return 2;
    }

    Audio input;
    if (const auto error = readWav (options.in, input); ! error.empty())
        return fail (error);

    Session s;
    s.playing = &input;
    s.client = jack_client_open (options.name.c_str(), JackNoStartServer, nullptr);
    if (s.client == nullptr)
        return fail ("no JACK server");
    const uint32_t rate = jack_get_sample_rate (s.client);
    // Frames are played one for one without resampling, so a different rate would shift pitch and
    // length.
    if (rate != input.rate)
        return fail ("the file's rate " + std::to_string (input.rate) + " Hz is not the server's " + std::to_string (rate) + " Hz");

    s.recording.channels = (int) options.sources.size();
    s.recording.rate = rate;
    // One second of input at 48000 Hz with the default tail makes 48000 + 24000 = 72000 frames, or
    // 144000 samples for two sources. Frames never reached stay silent.
    s.recording.samples.assign ((input.frames() + (size_t) (options.tailSeconds * rate)) * options.sources.size(), 0.0f);

    if (const auto error = openPorts (s, options); ! error.empty())
    {
        jack_client_close (s.client);
        return fail (error);
    }
    // All connections exist by now, so the first recorded frame already passes through the whole
    // chain.
    s.rolling.store (true, std::memory_order_release);

    // A stalled server must not hang the caller: allow the recording's length plus a generous margin.
    const auto seconds = (double) s.recording.frames() / rate;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 20.0);
    while (! s.done.load (std::memory_order_acquire) && ! s.serverGone.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    // Read once after the loop, so a recording that finishes just as the deadline passes still
    // counts.
    const bool complete = s.done.load (std::memory_order_acquire);
    // Closing stops the callback, which after a timeout could still be using the session and its
    // buffers.
    if (! s.serverGone.load())
        jack_client_close (s.client);
    if (! complete)
        return fail (s.serverGone.load() ? "the JACK server went away" : "the server did not run the client in time");
    if (! writeFloatWav (options.out, s.recording))
        return fail ("cannot write " + options.out);
    return 0;
}
