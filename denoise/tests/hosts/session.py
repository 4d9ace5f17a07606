#!/usr/bin/python3
"""Helpers for the DAW tests, standard library only.

  session.py import SESSION-DIR NAME FILE.wav TRACK...   puts a WAV on each named track and sets the session range
  session.py compare RENDER.wav SKIP EXPECTED.wav...      exit 0 when the render equals the sum of the expected
                                                          files (as a 32-bit float mix) without their first SKIP frames
  session.py frames FILE.wav                              prints the frame count
  session.py engine-state SESSION-DIR NAME TRACK [FILE]   prints the engine's state text ("eng") in the saved state of
                                                          the track's plug-in, or with FILE puts FILE's text there

The plug-in's saved state is the blob its processor writes (magic "VC2!", the XML's length, the XML, a zero byte); the
host keeps it for VST3 as the component's state in a preset-format chunk (base 64) in the session file, and for LV2
as the wrapper's state string (the framework's own base 64) in the state folder the session file names.

The host's command-line session tool has no import call (its importer needs the editor), so the file is added to
the session XML by hand: sources, regions (fades off), one region on each track's playlist, the session range."""
import array
import base64
import glob
import os
import re
import shutil
import struct
import sys
import time
import xml.etree.ElementTree as ET

SUPERCLOCK_PER_SECOND = 282240000


def read_wav(path):
    """(rate, channels, frames, samples as floats interleaved) of a PCM 16/24/32-bit or float 32-bit WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAV file")
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes are the real tag
                fmt = (struct.unpack_from("<H", data, pos + 32)[0],) + fmt[1:]
        elif cid == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        samples = array.array("f", body)
    elif tag == 1 and bits == 16:
        samples = [v / 32768.0 for v in array.array("h", body)]
    elif tag == 1 and bits == 32:
        samples = [v / 2147483648.0 for v in array.array("i", body)]
    elif tag == 1 and bits == 24:
        samples = [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608.0
                   for i in range(0, len(body) - 2, 3)]
    else:
        raise ValueError("%s: unsupported WAV format %d/%d bits" % (path, tag, bits))
    return rate, channels, len(samples) // channels, samples


def import_wav(session_dir, name, wav, tracks):
    rate, channels, frames, _ = read_wav(wav)
    sc = SUPERCLOCK_PER_SECOND // rate
    base = os.path.basename(wav)
    audio_dir = glob.glob(os.path.join(session_dir, "interchange", "*", "audiofiles"))[0]
    shutil.copy(wav, os.path.join(audio_dir, base))

    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = [int(root.get("id-counter")) + 100]

    def new_id():
        next_id[0] += 1
        return str(next_id[0])

    source_ids = []
    for ch in range(channels):
        source_ids.append(new_id())
        ET.SubElement(root.find("Sources"), "Source", {
            "name": base, "take-id": "", "type": "audio", "flags": "", "id": source_ids[-1],
            "natural-position": "a0", "captured-for": "", "channel": str(ch),
            "origin": os.path.abspath(wav), "gain": "1"})

    def region(whole):
        r = {"name": os.path.splitext(base)[0], "muted": "0", "opaque": "1", "locked": "0",
             "video-locked": "0", "automatic": "0", "whole-file": "1" if whole else "0", "import": "1",
             "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0",
             "hidden": "0", "position-locked": "0", "valid-transients": "0", "start": "a0",
             "length": "a%d@a0" % (frames * sc), "sync-position": "a0", "ancestral-start": "a0",
             "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
             "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
             "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
             "scale-amplitude": "1", "id": new_id(), "type": "audio", "first-edit": "nothing",
             "channels": str(channels)}
        for i, s in enumerate(source_ids):
            r["source-%d" % i] = s
            r["master-source-%d" % i] = s
        return r

    ET.SubElement(root.find("Regions"), "Region", region(True))
    for track in tracks:
        route = [r for r in root.find("Routes") if r.get("name") == track][0]
        playlist = [p for p in root.find("Playlists") if p.get("orig-track-id") == route.get("id")][0]
        ET.SubElement(playlist, "Region", region(False))

    locations = root.find("Locations")
    for loc in list(locations):
        if "IsSessionRange" in loc.get("flags", ""):
            locations.remove(loc)
    ET.SubElement(locations, "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": "a%d" % (frames * sc),
        "flags": "IsSessionRange", "locked": "0", "timestamp": str(int(time.time())), "cue": "0"})
    root.set("id-counter", str(next_id[0] + 1))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_decode(text):
    """The framework's base 64: "<byte count>." then six bits a character, lowest bits first."""
    count, _, chars = text.partition(".")
    value = 0
    for i, c in enumerate(chars):
        value |= JUCE_BASE64.index(c) << (6 * i)
    count = int(count)
    return (value & ((1 << (8 * count)) - 1)).to_bytes(count, "little")


def juce_base64_encode(data):
    value = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range(chars)))


def blob_engine_state(data, text=None):
    """(the engine text held by the state blob inside data, data with that text replaced by text)."""
    at = data.find(b"VC2!")
    if at < 0:
        raise ValueError("no plug-in state blob")
    length = struct.unpack_from("<I", data, at + 4)[0]
    xml = data[at + 8:at + 8 + length].decode("utf-8")
    found = re.search(r' eng="([^"]*)"', xml)
    if not found:
        raise ValueError("the plug-in state has no engine text")
    if text is None:
        return found.group(1), data
    xml = (xml[:found.start(1)] + text + xml[found.end(1):]).encode("utf-8")
    blob = b"VC2!" + struct.pack("<I", len(xml)) + xml
    return found.group(1), data[:at] + blob + data[at + 8 + length:]


def preset_chunks(data):
    """The chunks of a VST3 preset-format stream: (header, [(id, bytes)])."""
    if data[:4] != b"VST3":
        raise ValueError("not a VST3 preset-format state")
    list_at = struct.unpack_from("<q", data, 40)[0]
    if data[list_at:list_at + 4] != b"List":
        raise ValueError("no chunk list")
    count = struct.unpack_from("<i", data, list_at + 4)[0]
    chunks = []
    for i in range(count):
        cid, offset, size = struct.unpack_from("<4sqq", data, list_at + 8 + 20 * i)
        chunks.append((cid, data[offset:offset + size]))
    return data[:40], chunks


def preset_stream(header, chunks):
    body, entries = bytearray(header + b"\0" * 8), []
    for cid, chunk in chunks:
        entries.append(struct.pack("<4sqq", cid, len(body), len(chunk)))
        body += chunk
    struct.pack_into("<q", body, 40, len(body))
    return bytes(body + b"List" + struct.pack("<i", len(entries)) + b"".join(entries))


def engine_state(session_dir, name, track, text=None):
    """The engine text of the track's first plug-in's saved state; with text, replaces it (and the session)."""
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    route = [r for r in tree.getroot().find("Routes") if r.get("name") == track][0]
    proc = [p for p in route.iter("Processor") if p.get("type") in ("vst3", "lv2")][0]
    if proc.get("type") == "vst3":
        node = proc.find(".//chunk")
        header, chunks = preset_chunks(base64.b64decode(node.text))
        old, component = blob_engine_state(dict(chunks)[b"Comp"], text)
        if text is not None:
            chunks = [(cid, component if cid == b"Comp" else chunk) for cid, chunk in chunks]
            node.text = base64.b64encode(preset_stream(header, chunks)).decode("ascii")
            tree.write(path, encoding="UTF-8", xml_declaration=True)
        return old
    state_dir = proc.find("lv2").get("state-dir")
    ttl = os.path.join(session_dir, "plugins", proc.get("id"), state_dir, "state.ttl")
    with open(ttl) as f:
        turtle = f.read()
    found = re.search(r':StateString> "([^"]*)"', turtle)
    old, blob = blob_engine_state(juce_base64_decode(found.group(1)), text)
    if text is not None:
        with open(ttl, "w") as f:
            f.write(turtle[:found.start(1)] + juce_base64_encode(blob) + turtle[found.end(1):])
    return old


def mix(paths):
    """The files summed sample by sample, each sum rounded to 32-bit float as a mix bus does."""
    rate, channels, frames, total = read_wav(paths[0])
    total = array.array("f", total)
    for path in paths[1:]:
        _, c, f, other = read_wav(path)
        if (c, f) != (channels, frames):
            raise ValueError("%s: %d frames x %d channels, not %d x %d" % (path, f, c, frames, channels))
        total = array.array("f", [a + b for a, b in zip(total, other)])
    return channels, frames, total


def compare(render_path, skip, expected_paths):
    """Sample-for-sample equality of the render with the expected mix from frame skip on."""
    _, ca, fa, a = read_wav(render_path)
    cb, fb, b = mix(expected_paths)
    if ca != cb:
        print("channels differ: %d and %d" % (ca, cb))
        return False
    if fb - skip < fa:
        print("the expected mix has %d frames after the skipped %d, fewer than %d" % (fb - skip, skip, fa))
        return False
    offset = skip * cb
    diffs = [i for i in range(fa * ca) if a[i] != b[offset + i]]
    peak = max(abs(v) for v in a) if fa else 0.0
    if diffs:
        first = diffs[0]
        print("%d of %d samples differ; first at frame %d: %r, expected %r; largest difference %g (peak %g)" % (
            len(diffs), fa * ca, first // ca, a[first], b[offset + first],
            max(abs(a[i] - b[offset + i]) for i in diffs), peak))
        return False
    print("equal: %d frames x %d channels, peak %g" % (fa, ca, peak))
    return True


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "import" and len(sys.argv) >= 6:
        import_wav(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    elif cmd == "compare" and len(sys.argv) >= 5:
        sys.exit(0 if compare(sys.argv[2], int(sys.argv[3]), sys.argv[4:]) else 1)
    elif cmd == "engine-state" and len(sys.argv) in (5, 6):
        given = None
        if len(sys.argv) == 6:
            with open(sys.argv[5]) as f:
                given = f.read().strip()
        old = engine_state(sys.argv[2], sys.argv[3], sys.argv[4], given)
        if given is None:
            print(old)
    elif cmd == "frames" and len(sys.argv) == 3:
        print(read_wav(sys.argv[2])[2])
    else:
        sys.exit(__doc__)
