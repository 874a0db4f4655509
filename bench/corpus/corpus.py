#!/usr/bin/env python3
"""Plans the ANALYZE judging corpus for make-corpus.sh.

    corpus.py plan MANIFEST_DIR WORK_DIR [--slice] [--juce-assets DIR] [--demo]
    corpus.py pink RATE

`plan` writes the MIDI files into WORK_DIR and MANIFEST_DIR/manifest.tsv, and prints one render
job a line (tab-separated) for the shell to carry out; for the drum clips it renders each drum
alone first (both synthesizers), to place the ring where the drum really rings. `pink` prints the
sox effects that make white noise pink at RATE. Every random choice comes from a generator seeded
with the clip's file name, so a clip is the same whether the full corpus or the slice is made.

The manifest's columns: file, group, rate, notes (every note played in the first 8 s, as MIDI
numbers or a measured fundamental), resonances (F:Q:GAIN each, in Hz and dB), description, half
(tuning for timidity's clips, heldout for fluidsynth's, alternating for the rest) and heard (the
notes that sound for at least a tenth of the first 8 s).
"""

import math
import os
import random
import struct
import subprocess
import sys
import wave

SEED = "tarnwell-corpus-1"
SECONDS = 10.0
NOTES_WINDOW = 8.0  # what ANALYZE records

NOTE_BASE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def midi_number(name):
    pitch = NOTE_BASE[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pitch += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return pitch + 12 * (int(rest) + 1)


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def parse_phrase(text):
    """'C4+E4+G4:2 r:0.5 D5:0.5' -> [(start beat, beats, [notes])]; r is a rest."""
    events, beat = [], 0.0
    for token in text.split():
        what, beats = token.split(":")
        beats = float(beats)
        if what != "r":
            events.append((beat, beats, [midi_number(n) for n in what.split("+")]))
        beat += beats
    return events, beat


# --- Standard MIDI file, format 0, written byte by byte.

def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def sounding(events, ring=0.0):
    """(note, start beat, end beat) of every note as write_midi holds it: ring beats past its
    written end, but not past its next strike."""
    onsets = {}
    for beat, _, notes in events:
        for n in notes:
            onsets.setdefault(n, []).append(beat)
    out = []
    for beat, beats, notes in events:
        for n in notes:
            later = [b for b in onsets[n] if b > beat]
            out.append((n, beat, min([beat + beats + ring] + later)))
    return out


def write_midi(path, program, tempo, events, velocity, ring=0.0, channel=0):
    """ring: beats a note is held past its written end (not past its next strike), so
    plucked and struck notes overlap instead of leaving gaps. Channel 9 is General MIDI's drums."""
    division = 480
    timed = []  # (tick, order, bytes): note-offs sort before note-ons on the same tick
    for n, start, end in sounding(events, ring):
        timed.append((round(start * division), 1, bytes([0x90 | channel, n, velocity])))
        timed.append((round(end * division), 0, bytes([0x80 | channel, n, 64])))
    timed.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    track += vlq(0) + b"\xff\x51\x03" + struct.pack(">I", round(60e6 / tempo))[1:]
    track += vlq(0) + bytes([0xC0 | channel, program])
    # Full volume and a little reverb, which keeps plucked notes from leaving gaps.
    for controller, value in ((7, 127), (11, 127), (91, 24), (93, 0)):
        track += vlq(0) + bytes([0xB0 | channel, controller, value])
    last = 0
    for tick, _, data in timed:
        track += vlq(tick - last) + data
        last = tick
    track += vlq(division) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def looped(phrase, tempo, seconds):
    """The phrase repeated until it covers the clip, so a short render never needs looping."""
    events, length = parse_phrase(phrase)
    if length * 60.0 / tempo > NOTES_WINDOW:
        raise SystemExit("phrase longer than %g s: %s" % (NOTES_WINDOW, phrase))
    return looped_events(events, length, tempo, seconds)


def looped_events(events, length, tempo, seconds):
    """Events already in beats, `length` beats long, repeated until they cover the clip."""
    out, offset = [], 0.0
    while offset * 60.0 / tempo < seconds + 0.5:
        out += [(b + offset, d, n) for b, d, n in events]
        offset += length
    return out


def notes_before(events, tempo, seconds):
    return sorted({n for b, _, ns in events if b * 60.0 / tempo < seconds for n in ns})


def notes_held(events, tempo, ring=0.0, seconds=NOTES_WINDOW, share=0.1):
    """The notes that sound for at least `share` of the first `seconds`: the ones a listener
    (and the analysis) can be asked to have heard."""
    spans = {}
    for n, start, end in sounding(events, ring):
        a, b = start * 60.0 / tempo, min(end * 60.0 / tempo, seconds)
        if a < b:
            spans.setdefault(n, []).append((a, b))
    held = []
    for n, parts in spans.items():
        total, reach = 0.0, 0.0
        for a, b in sorted(parts):
            a = max(a, reach)
            if b > a:
                total += b - a
                reach = b
        if total >= share * seconds:
            held.append(n)
    return sorted(held)


# --- Resonance frequencies.

def rng_for(name):
    return random.Random("%s:%s" % (SEED, name))


def partials(notes):
    return [k * hz(n) for n in notes for k in range(1, 7)]


def clear_of_partials(f, notes):
    return all(abs(math.log2(f / p)) >= 1.0 / 12.0 for p in partials(notes))


def allowed_spans(notes, low, high):
    """Stretches of [low, high] (in octaves) farther than 1/12 octave from every partial."""
    spans = [(math.log2(low), math.log2(high))]
    for p in partials(notes):
        a, b = math.log2(p) - 1.0 / 12.0, math.log2(p) + 1.0 / 12.0
        cut = []
        for s, e in spans:
            if b <= s or a >= e:
                cut.append((s, e))
                continue
            if a > s:
                cut.append((s, a))
            if b < e:
                cut.append((b, e))
        spans = cut
    margin = 0.002  # keeps a rounded frequency clear of the boundary
    return [(s + margin, e - margin) for s, e in spans if e - s > 2 * margin]


def draw_in(rng, spans):
    total = sum(e - s for s, e in spans)
    x = rng.uniform(0.0, total)
    for s, e in spans:
        if x <= e - s:
            return 2.0 ** (s + x)
        x -= e - s
    return 2.0 ** spans[-1][1]


def draw_clear_resonance(name, notes):
    """F clear of partials 1..6 but where the notes excite it: some note's partial 7..16 lies
    within the resonance's half-power band, so the lift shows in what is played."""
    rng = rng_for(name)
    q = round(rng.uniform(6.0, 14.0), 1)
    lowest, highest = min(hz(n) for n in notes), max(hz(n) for n in notes)
    half_band = 0.72 / q  # octaves either side of F to the half-power points
    exciting = [k * hz(n) for n in notes for k in range(7, 17)]
    # The mid range first, where rooms and bodies ring; above it only when the mids hold no room.
    for top in (4000.0, 8000.0):
        spans = allowed_spans(notes, max(100.0, lowest), min(top, 16.0 * highest))
        if not spans:
            continue
        for _ in range(1000):
            f = round(draw_in(rng, spans), 1)
            if clear_of_partials(f, notes) and any(abs(math.log2(f / p)) <= half_band for p in exciting):
                return f, q
    return None


def draw_near_resonance(name, notes):
    """F where a played note's partial 1 or 2 lies inside the resonance's half-power band, as a
    guitar body's mode under chords or a room's mode near an organ line's second partial: the
    resonance lifts what is played, at the partials the notes are recognised by."""
    rng = rng_for(name)
    q = round(rng.uniform(6.0, 14.0), 1)
    half_band = 0.72 / q
    low = sorted({k * hz(n) for n in notes for k in (1, 2) if 70.0 <= k * hz(n) <= 2500.0})
    while True:
        p = rng.choice(low)
        f = round(p * 2.0 ** (rng.uniform(-0.8, 0.8) * half_band), 1)
        if abs(math.log2(f / p)) < half_band:
            return f, q


def draw_spread(name, count, low, high):
    """count resonances in [low, high], each pair at least 1/3 octave apart."""
    rng = rng_for(name)
    while True:
        fs = sorted(round(2.0 ** rng.uniform(math.log2(low), math.log2(high))) for _ in range(count))
        if all(math.log2(b / a) >= 1.0 / 3.0 for a, b in zip(fs, fs[1:])):
            return [(f, round(rng.uniform(6.0, 14.0), 1)) for f in fs]


# --- Pink noise: sox's own pinknoise clips at high rates, so white noise is filtered instead.

def pink_effects(rate, lowest=10.0, spacing=2.0 ** 1.5):
    """sox effects that turn white noise pink (-3 dB/octave) from `lowest` Hz to near Nyquist.

    Poles every `spacing` and zeros halfway between them (in octaves) average -3 dB/octave;
    a gain in front keeps the boosted low end clear of clipping.
    """
    # Poles and zeros go straight to z = exp(-2 pi f / rate): the bilinear map would squeeze
    # the top octaves together and tilt them.
    top = 0.45 * rate / math.sqrt(spacing)
    count = int(math.floor(math.log(top / lowest, spacing))) + 1
    sections = []
    for i in range(count):
        f = top / spacing ** i
        zp, zz = math.exp(-2.0 * math.pi * f / rate), math.exp(-2.0 * math.pi * f * math.sqrt(spacing) / rate)
        sections.append(([1.0, -zz], [1.0, -zp]))
    dc = 1.0
    for b, a in sections:
        dc *= (b[0] + b[1]) / (a[0] + a[1])
    effects = ["gain %.2f" % -(20.0 * math.log10(dc) + 3.0)]
    for i in range(0, len(sections), 2):
        (b1, a1), (b2, a2) = sections[i], sections[i + 1] if i + 1 < len(sections) else ([1.0, 0.0], [1.0, 0.0])
        b = [b1[0] * b2[0], b1[0] * b2[1] + b1[1] * b2[0], b1[1] * b2[1]]
        a = [a1[0] * a2[0], a1[0] * a2[1] + a1[1] * a2[0], a1[1] * a2[1]]
        effects.append("biquad " + " ".join("%.12g" % c for c in b + a))
    return " ".join(effects)


def eq_effects(resonances, gain=12):
    return " ".join("equalizer %s %sq +%d" % (f, q, gain) for f, q in resonances)


def describe_eq(resonances, gain=12):
    return ", ".join("%s Hz Q %s +%d dB" % (f, q, gain) for f, q in resonances)


def placed(resonances, gain=12):
    """The manifest's resonances: F:Q:GAIN (Hz, Q, dB) each."""
    return ["%s:%s:%d" % (f, q, gain) for f, q in resonances]


# --- What is played.

# (name, GM program, instrument, kind, rate, tempo, phrase)
NOTE_CLIPS = [
    ("piano-melody", 0, "piano", "melody", 44100, 120,
     "E5:0.5 D5:0.5 C5:0.5 D5:0.5 E5:0.5 G5:0.5 E5:1 F5:0.5 E5:0.5 D5:0.5 C5:0.5 D5:1 G4:1 "
     "C5:0.5 E5:0.5 G5:0.5 A5:0.5 G5:1 E5:0.5 C5:0.5 D5:1 B4:0.5 C5:1.5"),
    ("piano-chords", 0, "piano", "triads and four-note chords", 48000, 90,
     "C4+E4+G4:2 A3+C4+E4+G4:2 F3+A3+C4+E4:2 G3+B3+D4+F4:2 E3+G3+C4:1.5 D3+F3+A3+C4:1.5 G3+B3+D4:1"),
    ("nylon-guitar-melody", 24, "nylon guitar", "melody", 48000, 126,
     "E4:0.5 B3:0.5 G3:0.5 B3:0.5 E4:0.5 F#4:0.5 G4:1 A4:0.5 G4:0.5 F#4:0.5 E4:0.5 D4:1 B3:1 "
     "C4:0.5 D4:0.5 E4:0.5 G4:0.5 B4:1 A4:0.5 G4:0.5 F#4:1"),
    ("steel-guitar-chords", 25, "steel guitar", "triads and four-note chords", 44100, 100,
     "E2+B2+E3+G#3:1 E2+B2+E3+G#3:1 A2+E3+A3+C#4:1 A2+E3+A3+C#4:1 D3+A3+D4+F#4:1.5 "
     "B2+F#3+B3:1 B2+F#3+B3:1 C#3+E3+G#3+B3:1.5 A2+E3+A3:1 A2+E3+A3:1 A2+E3+A3:1"),
    ("pizzicato-melody", 45, "pizzicato strings", "melody", 96000, 140,
     "G4:0.5 B4:0.5 D5:0.5 B4:0.5 G4:0.5 D4:0.5 G4:1 A4:0.5 C5:0.5 E5:0.5 C5:0.5 A4:0.5 F#4:0.5 "
     "D4:1 G4:0.5 A4:0.5 B4:0.5 C5:0.5 D5:1 B4:0.5 G4:0.5 A4:1 F#4:1 G4:1"),
    ("violin-melody", 40, "violin", "melody", 48000, 80,
     "D5:1 E5:0.5 F#5:0.5 G5:1 A5:1 B5:1.5 A5:0.5 G5:1 F#5:1 E5:1 D5:1"),
    ("cello-melody", 42, "cello", "melody", 44100, 72,
     "G2:1 D3:1 B3:1 A3:0.5 G3:0.5 D3:1 E3:1 C3:1.5 B2:0.5"),
    ("strings-chords", 48, "string ensemble", "triads and four-note chords", 96000, 96,
     "D3+F#3+A3+D4:3 B2+D3+F#3+B3:3 G2+B2+D3:3 A2+C#3+E3+A3:3"),
    ("flute-melody", 73, "flute", "melody", 44100, 100,
     "A5:1 F#5:0.5 G5:0.5 A5:1 D6:1 C#6:0.5 B5:0.5 A5:1 G5:0.5 F#5:0.5 E5:1 D5:2 E5:0.5 F#5:0.5 G5:1 E5:1"),
    ("clarinet-melody", 71, "clarinet", "melody", 96000, 92,
     "G3:1 Bb3:0.5 D4:0.5 G4:1 F4:0.5 Eb4:0.5 D4:1 C4:0.5 Bb3:0.5 A3:1 D4:2 G4:1"),
    ("oboe-melody", 68, "oboe", "melody", 48000, 84,
     "G4:1 A4:0.5 B4:0.5 C5:1 D5:1 E5:1.5 D5:0.5 C5:1 B4:1 A4:1"),
    ("trumpet-melody", 56, "trumpet", "melody", 44100, 108,
     "C5:0.5 G4:0.5 E4:0.5 G4:0.5 C5:1 E5:1 D5:0.5 C5:0.5 B4:0.5 A4:0.5 G4:2 A4:0.5 B4:0.5 C5:1 G4:1"),
    ("trombone-melody", 57, "trombone", "melody", 48000, 90,
     "Bb2:1 D3:1 F3:1 Bb3:1 A3:0.5 G3:0.5 F3:1 Eb3:1 D3:1 C3:1 Bb2:2"),
    ("horn-chords", 60, "French horn", "triads and four-note chords", 96000, 80,
     "F3+A3+C4:2 Bb2+D3+F3+Bb3:2 C3+E3+G3+Bb3:2 F3+A3+C4:2"),
    ("church-organ-chords", 19, "church organ", "triads and four-note chords", 44100, 70,
     "C3+G3+C4+E4:2 A2+E3+A3+C4:2 F2+C3+F3+A3:2 G2+D3+G3+B3:2"),
    ("hammond-organ-melody", 16, "Hammond organ", "melody", 48000, 120,
     "C5:0.5 Eb5:0.5 F5:0.5 F#5:0.5 G5:1 Bb5:0.5 G5:0.5 F5:1 Eb5:0.5 C5:0.5 Bb4:1 C5:2 "
     "G4:0.5 Bb4:0.5 C5:1 Eb5:1 C5:2"),
    ("acoustic-bass-line", 32, "acoustic bass", "bass line", 44100, 110,
     "E1:1 G1:0.5 A1:0.5 B1:1 D2:1 E2:0.5 D2:0.5 B1:1 A1:1 G1:0.5 A1:0.5 B1:1 E2:1 B1:1 G1:1 E1:2"),
    ("finger-bass-line", 33, "finger bass", "bass line", 96000, 100,
     "A1:0.5 A1:0.5 C2:0.5 E2:0.5 A2:1 G2:0.5 E2:0.5 D2:1 F2:0.5 A2:0.5 C3:1 B2:0.5 G2:0.5 "
     "E2:1 E3:0.5 D3:0.5 C3:0.5 B2:0.5"),
]

# Plucked and struck notes die away fast; these ring on under the next ones.
RING = {"piano-melody": 1.0, "piano-chords": 0.5, "nylon-guitar-melody": 1.0,
        "steel-guitar-chords": 0.5, "pizzicato-melody": 1.0}

# A2 against its neighbours; no A1 or A3, whose partials would land on 110 Hz too.
ROOM_MODE_CLIPS = [
    ("finger", 33, "finger bass", 120,
     "E2:0.5 E2:0.5 A2:1 G2:0.5 E2:0.5 D2:1 A2:0.5 A2:0.5 C3:1 B1:0.5 D2:0.5 E2:1 "
     "A2:1 G2:0.5 E2:0.5 D2:0.5 B1:0.5 A2:1 E2:0.5 A2:0.5 G2:0.5 C3:0.5"),
    ("acoustic", 32, "acoustic bass", 104,
     "A2:0.5 E2:0.5 G2:0.5 E2:0.5 D2:1 A2:1 C3:0.5 B1:0.5 E2:1 G2:0.5 A2:0.5 D2:1 "
     "E1:0.5 B1:0.5 A2:1 C3:0.5 A2:0.5"),
]

SPEECH = (
    "The north wind and the sun were disputing which was the stronger, when a traveller came "
    "along wrapped in a warm cloak. They agreed that the one who first made the traveller take "
    "his cloak off should be considered stronger than the other. Then the north wind blew as "
    "hard as he could, but the more he blew the more closely did the traveller fold his cloak "
    "around him, and at last the north wind gave up the attempt."
)

HELD = [
    # (source, name, rate, the held note's measured fundamental, what it is); the sung note lies
    # between two equal-tempered ones, so its partials are judged from what it measures
    ("singing.ogg", "singing", 44100, "339.4Hz", "sung note ~339.4 Hz (MIDI 64.51, nearest F4)"),
    ("cello.wav", "cello", 22050, "73.4Hz", "cello D2 ~73.4 Hz"),
]


# The two synthesizers: timidity with freepats tunes the analysis; fluidsynth with TimGM6mb is a
# different set of recordings of the same instruments, held out to check what the tuning learned.
SYNTHS = ("timidity", "fluidsynth")
SYNTH_TAG = {"timidity": "", "fluidsynth": "fluid-"}
SYNTH_NAME = {"timidity": "timidity/freepats", "fluidsynth": "fluidsynth/TimGM6mb"}
TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2"
FREEPATS = "/etc/timidity/freepats.cfg"

# Room modes at a bass note's fundamental, one note per clip, on four basses.
ROOM_MODE_NOTES = ("E2", "G2", "A2", "D3")
ROOM_MODE_BASSES = ((33, "finger", "finger bass"), (34, "picked", "picked bass"),
                    (32, "acoustic", "acoustic bass"), (38, "synth", "synth bass"))


def room_mode_line(name, mode):
    """A line that plays `mode` a quarter to a third of the time, by count and by duration,
    among neighbours below and above it; no other note has a partial 1..6 within 1/24 octave of
    the mode's fundamental, so only that note rings it."""
    rng = rng_for(name)
    m = midi_number(mode)
    neighbours = [m + d for d in (-5, -3, -2, 2, 3, 5, 7)
                  if all(abs(math.log2(k * hz(m + d) / hz(m))) > 1.0 / 24.0 for k in range(1, 7))]
    below, above = [n for n in neighbours if n < m], [n for n in neighbours if n > m]
    tempo = rng.randrange(96, 125, 4)
    names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    while True:
        line, beats = [], 0.0
        while beats < 8.0:
            d = min(rng.choice((0.5, 0.5, 1.0)), 8.0 - beats)
            line.append((m if rng.random() < 0.3 else rng.choice(neighbours), d))
            beats += d
        count = sum(1 for n, _ in line if n == m) / len(line)
        share = sum(d for n, d in line if n == m) / beats
        used = {n for n, _ in line}
        if (0.25 <= count <= 0.34 and 0.25 <= share <= 0.34 and used & set(below) and used & set(above)
                and line[0][0] != m):
            return " ".join("%s%d:%g" % (names[n % 12], n // 12 - 1, d) for n, d in line), tempo


# General MIDI drums (channel 10): kick 36, snare 38, closed hi-hat 42, toms 50, 47, 45, 43.
DRUM_GROOVE = [(b * 0.5, 0.25, [36, 42] if b in (0, 4, 5, 8) else [38, 42] if b in (2, 6, 10) else [42])
               for b in range(12)] + \
              [(6.0 + 0.25 * i, 0.25, [n]) for i, n in enumerate((50, 50, 47, 47, 45, 45, 43, 43))]
DRUM_TEMPO = 100
# (clip, drum, where its strongest peak is looked for)
DRUM_RINGS = (("snare", 38, 150.0, 400.0), ("high-tom", 50, 90.0, 450.0), ("low-tom", 45, 60.0, 300.0))


def render(synth, mid, rate, out):
    """The MIDI file through one of the two synthesizers, as the corpus renders its clips."""
    if synth == "timidity":
        cmd = ["timidity", "-c", FREEPATS, "-A60", "-Ow", "-s", str(rate), "-o", out, mid]
    else:
        cmd = ["fluidsynth", "-ni", "-q", "-g", "0.1", "-r", str(rate), "-T", "wav", "-O", "s16", "-F", out,
               TIMGM6MB, mid]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def strongest_peak(path, low, high):
    """The frequency (Hz) of the strongest peak in [low, high] of a struck drum's first 0.4 s,
    from a Hann-windowed transform at 1/96-octave steps."""
    with wave.open(path) as w:
        rate, channels, frames = w.getframerate(), w.getnchannels(), w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    mono = [sum(values[i:i + channels]) for i in range(0, len(values), channels)]
    loudest = max(abs(x) for x in mono)
    start = next(i for i, x in enumerate(mono) if abs(x) > 0.01 * loudest)
    length = min(int(0.4 * rate), len(mono) - start)
    window = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / length) for i in range(length)]
    x = [mono[start + i] * window[i] for i in range(length)]
    best, best_f = -1.0, low
    steps = int(math.log2(high / low) * 96)
    for s in range(steps + 1):
        f = low * 2.0 ** (s / 96.0)
        coeff, s1, s2 = 2.0 * math.cos(2.0 * math.pi * f / rate), 0.0, 0.0
        for v in x:  # Goertzel
            s1, s2 = v + coeff * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coeff * s1 * s2
        if power > best:
            best, best_f = power, f
    return round(best_f, 1)


def drum_pitch(work_dir, synth, drum, low, high):
    """Where a drum really rings in this synthesizer: rendered alone, its strongest peak."""
    mid = os.path.join(work_dir, "drum-%s-%d.mid" % (synth, drum))
    wav = os.path.join(work_dir, "drum-%s-%d.wav" % (synth, drum))
    write_midi(mid, 0, 120, [(0.0, 1.0, [drum])], 110, channel=9)
    render(synth, mid, 22050, wav)
    try:
        return strongest_peak(wav, low, high)
    finally:
        os.remove(wav)


def plan(manifest_dir, work_dir, slice_only, juce_assets, demo):
    # Every clip is planned, in the slice too, so that a clip's half (which follows its place
    # among the clips without a synthesizer) is the same in both; `keep` says which are made.
    rows = []  # (keep, synth or None, manifest fields, job)

    def add(keep, synth, file, group, rate, notes, resonances, description, heard, job):
        rows.append((keep, synth, [file, group, str(rate), ",".join(str(n) for n in notes),
                                   ",".join(resonances), description], ",".join(str(n) for n in heard), job))

    def with_synth(what, synth):
        return "%s; %s" % (what, SYNTH_NAME[synth])

    for synth in SYNTHS:
        tag = SYNTH_TAG[synth]
        for name, program, instrument, kind, rate, tempo, phrase in NOTE_CLIPS:
            in_slice = synth == "timidity" and name == "piano-melody"
            events = looped(phrase, tempo, SECONDS)
            notes = notes_before(events, tempo, NOTES_WINDOW)
            heard = notes_held(events, tempo, RING.get(name, 0.0))
            mid = os.path.join(work_dir, name + ".mid")
            write_midi(mid, program, tempo, events, 110, RING.get(name, 0.0))
            what = with_synth("%s %s, GM program %d, %d bpm" % (instrument, kind, program, tempo), synth)
            clean = "notes-clean-%s%s-%d.wav" % (tag, name, rate)
            add(in_slice or not slice_only, synth, clean, "notes-clean", rate, notes, [], what, heard,
                ["notes", clean, str(rate), mid, synth])

            file = "notes-resonance-%s%s-%d.wav" % (tag, name, rate)
            drawn = draw_clear_resonance(file, notes)
            if drawn is None:
                print("no resonance clear of the partials for %s; skipped" % file, file=sys.stderr)
            else:
                add(in_slice or not slice_only, synth, file, "notes-resonance", rate, notes, placed([drawn]),
                    "%s; resonance %s" % (what, describe_eq([drawn])), heard,
                    ["eq", file, clean, eq_effects([drawn])])
                for gain in (3, 6, 9):
                    sens = "notes-resonance-sens-%ddB-%s%s-%d.wav" % (gain, tag, name, rate)
                    add(not slice_only, synth, sens, "notes-resonance-sens", rate, notes, placed([drawn], gain),
                        "%s; resonance %s" % (what, describe_eq([drawn], gain)), heard,
                        ["eq", sens, clean, eq_effects([drawn], gain)])

            file = "notes-resonance-near-%s%s-%d.wav" % (tag, name, rate)
            drawn = draw_near_resonance(file, notes)
            for gain in (12, 3, 6, 9):
                near = file if gain == 12 else "notes-resonance-near-sens-%ddB-%s%s-%d.wav" % (gain, tag, name, rate)
                add(not slice_only, synth, near, "notes-resonance-near" if gain == 12 else "notes-resonance-near-sens",
                    rate, notes, placed([drawn], gain),
                    "%s; resonance %s, a played note's partial 1 or 2 in its half-power band"
                    % (what, describe_eq([drawn], gain)), heard,
                    ["eq", near, clean, eq_effects([drawn], gain)])

            file = "notes-noise-resonance-%s%s-%d.wav" % (tag, name, rate)
            drawn = draw_clear_resonance(file, notes)
            if drawn is None:
                print("no resonance clear of the partials for %s; skipped" % file, file=sys.stderr)
            else:
                offset = "%.3f" % rng_for(file + ":noise").uniform(0.0, 20.0)
                add(not slice_only, synth, file, "notes-noise-resonance", rate, notes, placed([drawn]),
                    "%s; pink noise 30 dB below the music's RMS, then resonance %s"
                    % (what, describe_eq([drawn])), heard,
                    ["noisy", file, clean, offset, eq_effects([drawn])])

    have_held = bool(juce_assets) and all(os.path.isfile(os.path.join(juce_assets, s)) for s, *_ in HELD)
    if not have_held:
        print("JUCE example recordings not found in %s; held-notes skipped" % (juce_assets or "(none given)"),
              file=sys.stderr)
    for source, name, rate, note, what in HELD:
        file = "held-notes-%s-%d.wav" % (name, rate)
        nearest = int(round(69.0 + 12.0 * math.log2(float(note[:-2]) / 440.0)))
        add(have_held, None, file, "held-notes", rate, [note], [],
            "JUCE example recording %s looped to 10 s: %s" % (source, what), [nearest],
            ["held", file, os.path.join(juce_assets or "", source)])

    voices = [("en", "espeak-ng voice en"), ("en+m3", "espeak-ng voice en+m3")]
    for voice, what in voices:
        file = "speech-room-%s-48000.wav" % voice.replace("+", "-")
        add(not slice_only, None, file, "speech-room", 48000, [], placed([(412, 8), (2320, 10)]),
            "%s; room resonances 412 Hz Q 8 and 2320 Hz Q 10, +12 dB" % what, [],
            ["speech", file, voice, "equalizer 412 8q +12 equalizer 2320 10q +12"])
    file = "speech-room-en-us-f3-48000.wav"
    drawn = draw_spread(file, 2, 200.0, 3000.0)
    add(not slice_only, None, file, "speech-room", 48000, [], placed(drawn),
        "espeak-ng voice en-us+f3; resonances %s" % describe_eq(drawn), [],
        ["speech", file, "en-us+f3", eq_effects(drawn)])

    for colour in ("pink", "white"):
        for rate in (44100, 48000):
            for variant, count in (("a", 2), ("b", 3)):
                wanted = (colour, rate, variant) in (("pink", 48000, "a"), ("white", 44100, "a"))
                file = "noise-resonance-%s-%d-%s.wav" % (colour, rate, variant)
                drawn = draw_spread(file, count, 150.0, 8000.0)
                offset = "%.3f" % rng_for(file + ":noise").uniform(0.0, 20.0)
                add(wanted or not slice_only, None, file, "noise-resonance", rate, [], placed(drawn),
                    "%s noise; resonances %s" % (colour, describe_eq(drawn)), [],
                    ["noise", file, str(rate), colour, offset, eq_effects(drawn)])
    # The demo's resonances come from the tarnwell program; their Q is its own.
    file = "noise-resonance-tarnwell-demo-48000.wav"
    add(demo and not slice_only, None, file, "noise-resonance", 48000, [], ["310", "1249", "4101"],
        "tarnwell demo signal: pink noise, resonances near 310, 1249 and 4101 Hz", [],
        ["demo", file])

    for colour in ("white", "pink"):
        for rate in (8000, 16000, 44100, 48000, 96000, 192000, 384000):
            file = "noise-plain-%s-%d.wav" % (colour, rate)
            offset = "%.3f" % rng_for(file + ":noise").uniform(0.0, 20.0)
            add(not slice_only, None, file, "noise-plain", rate, [], [], "%s noise, no resonance" % colour, [],
                ["noise", file, str(rate), colour, offset, "-"])

    for name, program, instrument, tempo, phrase in ROOM_MODE_CLIPS:
        events = looped(phrase, tempo, SECONDS)
        notes = notes_before(events, tempo, NOTES_WINDOW)
        one, length = parse_phrase(phrase)
        count = sum(1 for _, _, ns in one if 45 in ns) / len(one)
        share = sum(d for _, d, ns in one if 45 in ns) / length
        assert 0.24 <= count <= 0.36 and 0.24 <= share <= 0.36, (name, count, share)
        assert 33 not in notes and 57 not in notes
        mid = os.path.join(work_dir, "room-mode-%s.mid" % name)
        write_midi(mid, program, tempo, events, 115)
        file = "bass-room-mode-%s-48000.wav" % name
        add(name == "acoustic" or not slice_only, "timidity", file, "bass-room-mode", 48000, notes,
            placed([(110, 8)]),
            "%s line, GM program %d, %d bpm, eighths and quarters; A2 is %d%% of the notes and "
            "%d%% of the time; room mode 110 Hz Q 8 +12 dB" % (instrument, program, tempo,
                                                              round(100 * count), round(100 * share)),
            notes_held(events, tempo), ["synthfx", file, "48000", mid, "timidity", "equalizer 110 8q +12"])

    for synth in SYNTHS:
        for mode in ROOM_MODE_NOTES:
            for program, bass, instrument in ROOM_MODE_BASSES:
                file = "bass-room-mode-%s%s-%s-48000.wav" % (SYNTH_TAG[synth], bass, mode)
                phrase, tempo = room_mode_line(file, mode)
                events = looped(phrase, tempo, SECONDS)
                notes = notes_before(events, tempo, NOTES_WINDOW)
                f, q = round(hz(midi_number(mode)), 2), round(rng_for(file + ":mode").uniform(8.0, 10.0), 1)
                mid = os.path.join(work_dir, "room-mode-%s-%s-%s.mid" % (synth, bass, mode))
                write_midi(mid, program, tempo, events, 115)
                add(not slice_only or (synth, bass, mode) == ("fluidsynth", "finger", "D3"), synth, file,
                    "bass-room-mode", 48000, notes, placed([(f, q)]),
                    with_synth("%s line, GM program %d, %d bpm, %s a quarter to a third of it; room mode %s"
                               % (instrument, program, tempo, mode, describe_eq([(f, q)])), synth),
                    notes_held(events, tempo), ["synthfx", file, "48000", mid, synth, eq_effects([(f, q)])])

    if not slice_only:
        events = looped_events(DRUM_GROOVE, 8.0, DRUM_TEMPO, SECONDS)
        for synth in SYNTHS:
            mid = os.path.join(work_dir, "drums-%s.mid" % synth)
            write_midi(mid, 0, DRUM_TEMPO, events, 110, channel=9)
            for name, drum, low, high in DRUM_RINGS:
                file = "drums-ring-%s%s-48000.wav" % (SYNTH_TAG[synth], name)
                f = drum_pitch(work_dir, synth, drum, low, high)
                q = round(rng_for(file).uniform(15.0, 25.0), 1)
                add(True, synth, file, "drums-ring", 48000, [], placed([(f, q)]),
                    with_synth("General MIDI drum groove, %d bpm; ring at the %s's strongest peak, %s"
                               % (DRUM_TEMPO, name.replace("-", " "), describe_eq([(f, q)])), synth), [],
                    ["synthfx", file, "48000", mid, synth, eq_effects([(f, q)])])

    # Halves, by rule: timidity's clips tune, fluidsynth's are held out; the clips no synthesizer
    # made must hold everywhere, so they alternate between the halves in manifest order.
    halves, alternate = [], 0
    for keep, synth, fields, heard, job in rows:
        if synth is None:
            halves.append(("tuning", "heldout")[alternate % 2])
            alternate += 1
        else:
            halves.append("tuning" if synth == "timidity" else "heldout")

    with open(os.path.join(work_dir, "speech.txt"), "w") as f:
        f.write(SPEECH + "\n")
    with open(os.path.join(manifest_dir, "manifest.tsv"), "w") as f:
        f.write("file\tgroup\trate\tnotes\tresonances\tdescription\thalf\theard\n")
        for (keep, _, fields, heard, _), half in zip(rows, halves):
            if keep:
                f.write("\t".join(fields + [half, heard]) + "\n")
    for keep, _, _, _, job in rows:
        if keep:
            print("\t".join(job))


def main(argv):
    if len(argv) == 2 and argv[0] == "pink":
        print(pink_effects(float(argv[1])))
        return
    if len(argv) < 3 or argv[0] != "plan":
        raise SystemExit(__doc__)
    manifest_dir, work_dir = argv[1], argv[2]
    slice_only, juce_assets, demo = False, None, False
    rest = argv[3:]
    while rest:
        arg = rest.pop(0)
        if arg == "--slice":
            slice_only = True
        elif arg == "--demo":
            demo = True
        elif arg == "--juce-assets" and rest:
            juce_assets = rest.pop(0)
        else:
            raise SystemExit("unknown argument: " + arg)
    plan(manifest_dir, work_dir, slice_only, juce_assets, demo)


if __name__ == "__main__":
    main(sys.argv[1:])
