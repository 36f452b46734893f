#!/usr/bin/env python3
"""Writes resources/message.wav, the built-in message sound: two soft bell notes.

Run again only to change the sound; the generated file is committed.
"""
import math
import struct
import sys
import wave

RATE = 22050
# (start in seconds, frequency in Hz, length in seconds)
NOTES = [(0.00, 987.77, 0.32), (0.11, 1318.51, 0.36)]
LENGTH = 0.48
PEAK = 0.45 * 32767


def sample(t):
    value = 0.0
    for start, freq, length in NOTES:
        u = t - start
        if u < 0 or u > length:
            continue
        attack = min(1.0, u / 0.004)           # no click at the start
        decay = math.exp(-u * 9.0)
        tail = min(1.0, (length - u) / 0.02)   # nor at the end
        tone = math.sin(2 * math.pi * freq * u) + 0.25 * math.sin(4 * math.pi * freq * u)
        value += attack * decay * tail * tone
    return value / 1.25 / len(NOTES) * 1.4


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/message.wav"
    frames = bytearray()
    for i in range(int(LENGTH * RATE)):
        v = max(-1.0, min(1.0, sample(i / RATE)))
        frames += struct.pack("<h", int(round(v * PEAK)))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
