#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: a few real saved states and their damaged kinds, small WAV
and AIFF files of the shapes the command-line program meets, and a few captures for the
detection. Run once; the files are kept
in the repository, beside the regression inputs the fuzzers found."""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STATE = os.path.join(HERE, "corpus", "state")
AUDIO = os.path.join(HERE, "corpus", "file")
ANALYSIS = os.path.join(HERE, "corpus", "analysis")

DEFAULT_FREQS = [150, 600, 2500, 8000]


def state_blob(xml_text):
    """The framework's binary wrapper: magic, text length, the XML on one line, a zero byte."""
    text = xml_text.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(text) - 1) + text


def state_xml(values):
    params = "".join('<PARAM id="%s" value="%s"/>' % (k, v) for k, v in values)
    return '<?xml version="1.0" encoding="UTF-8"?> <TarnwellState>%s</TarnwellState>' % params


def parameters(freqs=DEFAULT_FREQS, gain=0.0, q=2.0, on=0.0, output=0.0, bypass=0.0):
    values = []
    for b in range(4):
        values += [("band%dFreq" % (b + 1), freqs[b]), ("band%dGain" % (b + 1), gain),
                   ("band%dQ" % (b + 1), q), ("band%dOn" % (b + 1), on)]
    return values + [("output", output), ("bypass", bypass)]


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def states():
    defaults = state_blob(state_xml(parameters()))
    write(STATE, "defaults", defaults)
    write(STATE, "every-band-set", state_blob(state_xml(
        parameters(freqs=[310.5, 1250.0, 4100.2, 12000.0], gain=-9.5, q=18.0, on=1.0, output=-3.0))))
    write(STATE, "extremes-low", state_blob(state_xml(
        parameters(freqs=[20.0] * 4, gain=-24.0, q=0.3, on=1.0, output=-24.0))))
    write(STATE, "extremes-high", state_blob(state_xml(
        parameters(freqs=[20000.0] * 4, gain=12.0, q=30.0, on=1.0, output=12.0, bypass=1.0))))
    write(STATE, "out-of-range", state_blob(state_xml(
        parameters(freqs=[1e30, -5.0, 0.0, 19999.99], gain=1e9, q=-1e-45, on=17.0, output=-1e308, bypass=0.5))))
    write(STATE, "not-finite", state_blob(state_xml(
        parameters(freqs=["nan", "inf", "-inf", "1e999"], gain="NaN", q="abc", on="", output="inf"))))
    write(STATE, "partial-and-foreign-ids", state_blob(
        '<TarnwellState><PARAM id="band1Gain" value="-6"/><PARAM/><PARAM id="band9Q" value="1"/>'
        '<PARAM id="band1Gain" value="3"/><TarnwellState/></TarnwellState>'))
    write(STATE, "foreign-root", state_blob('<OtherState><PARAM id="band1Gain" value="-9"/></OtherState>'))
    write(STATE, "unterminated-xml", state_blob("<TarnwellState"))
    write(STATE, "truncated", defaults[: len(defaults) // 2])
    lying = bytearray(defaults)
    lying[4:8] = struct.pack("<I", 0x7FFFFFFF)
    # One byte longer than the defaults: inputs of equal size would run in directory order,
    # which differs between machines.
    write(STATE, "length-field-lies", bytes(lying) + b" ")
    write(STATE, "header-only", defaults[:8])


def pcm(frames, channels, bits, signal):
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            x = max(-1.0, min(1.0, signal(i, c)))
            if bits == 8:
                out += struct.pack("<B", int(round(x * 127)) + 128)
            elif bits == 16:
                out += struct.pack("<h", int(round(x * 32767)))
            elif bits == 24:
                out += struct.pack("<i", int(round(x * 8388607)))[:3]
            else:
                out += struct.pack("<f", x)
    return bytes(out)


def wav(rate, channels, bits, frames, signal, extra_chunk=b""):
    fmt_tag = 3 if bits == 32 else 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits)
    data = pcm(frames, channels, bits, signal)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunk
    body += b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended80(value):
    """An AIFF sample rate: IEEE 754 80-bit extended, big-endian."""
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << (63 - exponent)))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff(rate, channels, bits, frames, signal):
    little = pcm(frames, channels, bits, signal)
    width = bits // 8
    data = b"".join(little[i:i + width][::-1] for i in range(0, len(little), width))
    if bits == 8:
        data = bytes((b - 128) & 0xFF for b in little)  # AIFF 8-bit is signed
    comm = struct.pack(">hIh", channels, frames, bits) + extended80(rate)
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
    body += b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def ringing(rate):
    """A resonance at 1 kHz over noise-like content, enough for the analysis to find a peak."""
    def signal(i, c):
        t = i / rate
        return 0.5 * math.sin(2 * math.pi * 1000 * t) + 0.2 * math.sin(i * i * 0.0007 + c)
    return signal


def audio():
    # Just over eight seconds at the lowest rate the analysis runs at: the smallest file whose
    # capture completes, so the fuzzer reaches the analysis itself.
    write(AUDIO, "capture-8k-u8-mono.wav", wav(8000, 1, 8, 64100, ringing(8000)))
    write(AUDIO, "short-16-stereo.wav", wav(44100, 2, 16, 300, ringing(44100)))
    write(AUDIO, "short-float-stereo.wav", wav(48000, 2, 32, 200, ringing(48000)))
    write(AUDIO, "short-24-mono.aiff", aiff(96000, 1, 24, 300, ringing(96000)))
    write(AUDIO, "short-8-stereo.aiff", aiff(22050, 2, 8, 300, ringing(22050)))
    write(AUDIO, "list-chunk-before-data.wav",
          wav(48000, 1, 16, 100, ringing(48000), extra_chunk=b"LIST" + struct.pack("<I", 5) + b"INFOx\0"))
    full = wav(48000, 2, 16, 400, ringing(48000))
    write(AUDIO, "truncated.wav", full[: len(full) // 3])
    write(AUDIO, "three-channels.wav", wav(48000, 3, 16, 50, ringing(48000)))
    # Headers that declare more frames than a signed 32-bit number holds.
    huge_aiff = bytearray(aiff(8000, 1, 8, 300, ringing(8000)))
    huge_aiff[22:26] = struct.pack(">I", 0xFFFFFFFF)  # COMM numSampleFrames
    write(AUDIO, "declares-2-32-frames.aiff", bytes(huge_aiff))
    huge_wav = bytearray(wav(8000, 1, 8, 301, ringing(8000)))
    huge_wav[40:44] = struct.pack("<I", 0xFFFFFFFF)  # data chunk size
    write(AUDIO, "declares-2-32-frames.wav", bytes(huge_wav))


def capture(shape, samples, bits, channels, signal):
    """The analysis fuzzer's input: a shape byte (rate, channels, width, length), then samples."""
    return bytes([shape]) + pcm(samples, channels, bits, signal)


def analysis():
    # Shape byte: bits 0-1 rate (8000, 11025, 12000), bit 2 stereo, bit 3 16-bit, bits 4-5 length,
    # bit 6 a melody.
    write(ANALYSIS, "ringing-8k-u8-mono", capture(0x00, 4000, 8, 1, ringing(8000)))
    write(ANALYSIS, "ringing-11k-16-stereo", capture(0x0D | 0x30, 2000, 16, 2, ringing(11025)))
    write(ANALYSIS, "two-tones-12k-16-mono",
          capture(0x0A | 0x10, 3000, 16, 1,
                  lambda i, c: 0.3 * math.sin(i * 0.37) + 0.3 * math.sin(i * 1.91) + 0.05 * math.sin(i * i * 0.001)))
    write(ANALYSIS, "silence", capture(0x08, 512, 16, 1, lambda i, c: 0.0))
    write(ANALYSIS, "full-scale-square", capture(0x04, 400, 8, 2, lambda i, c: 1.0 if (i // 7) % 2 else -1.0))
    # One period of a bright note (40 samples, 200 Hz at 8 kHz), played as a melody at four pitches.
    write(ANALYSIS, "note-melody-8k-16-mono",
          capture(0x08 | 0x40, 40, 16, 1, lambda i, c: sum(0.5 / k * math.sin(2 * math.pi * k * i / 40) for k in range(1, 12))))


def main():
    os.makedirs(STATE, exist_ok=True)
    os.makedirs(AUDIO, exist_ok=True)
    os.makedirs(ANALYSIS, exist_ok=True)
    states()
    audio()
    analysis()
    return 0


if __name__ == "__main__":
    sys.exit(main())
