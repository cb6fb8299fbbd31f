#!/usr/bin/env python3
"""Synthesises the three drum samples that the engine loads at start.

Writes samples/kick.wav, samples/snare.wav and samples/hihat.wav: short mono
16-bit WAV files at 44,100 Hz. The noise is seeded, so every run writes the
same bytes. Run from anywhere: python3 scripts/make-samples.py
"""

import math
import random
import struct
import wave
from pathlib import Path

RATE = 44100
PEAK = 0.9  # full scale is 1.0; leave headroom for voices that overlap


def kick(seconds=0.45):
    """A sine whose pitch falls from 150 Hz to 45 Hz, with a short click."""
    samples = []
    phase = 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        frequency = 45.0 + 105.0 * math.exp(-t / 0.04)
        phase += 2.0 * math.pi * frequency / RATE
        body = math.sin(phase) * math.exp(-t / 0.15)
        click = math.exp(-t / 0.002) * 0.3
        samples.append(body + click)
    return samples


def snare(seconds=0.25, rng=None):
    """Two tones of the drum head under a burst of noise for the wires."""
    samples = []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        tone = (math.sin(2.0 * math.pi * 185.0 * t) + 0.5 * math.sin(2.0 * math.pi * 330.0 * t)) * math.exp(-t / 0.05)
        noise = rng.uniform(-1.0, 1.0) * math.exp(-t / 0.07)
        samples.append(0.5 * tone + 0.8 * noise)
    return samples


def hihat(seconds=0.09, rng=None):
    """Noise with its low end removed by repeated differences, decaying fast."""
    samples = []
    previous = 0.0
    previous_high = 0.0
    for i in range(int(seconds * RATE)):
        t = i / RATE
        noise = rng.uniform(-1.0, 1.0)
        high = noise - previous
        higher = high - previous_high
        previous, previous_high = noise, high
        samples.append(higher * math.exp(-t / 0.02))
    return samples


def fade_out(samples, seconds=0.005):
    """Ends the sound on silence, so that it never stops with a click."""
    length = min(len(samples), int(seconds * RATE))
    for k in range(length):
        samples[len(samples) - length + k] *= 1.0 - (k + 1) / length
    return samples


def write(path, samples):
    peak = max(abs(s) for s in samples)
    scale = PEAK / peak
    frames = b"".join(struct.pack("<h", round(s * scale * 32767)) for s in samples)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    folder = Path(__file__).resolve().parent.parent / "samples"
    folder.mkdir(exist_ok=True)
    rng = random.Random(20261215)
    write(folder / "kick.wav", fade_out(kick()))
    write(folder / "snare.wav", fade_out(snare(rng=rng)))
    write(folder / "hihat.wav", fade_out(hihat(rng=rng)))


if __name__ == "__main__":
    main()
