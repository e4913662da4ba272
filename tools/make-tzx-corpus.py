#!/usr/bin/env python3
"""Writes the seed corpus of the tape-deck fuzzer (fuzz_tzx): small valid TZX images with every
kind of block the deck reads, a CSW and a PZX file. The standard blocks are the tape that the
ROM's SAVE wrote (a ".TAP" file given as the first argument); the others are built here.

usage: make-tzx-corpus.py TAPE.TAP OUTPUT_DIR
"""
import os
import sys
import zlib


def le(value, n):
    return bytes((value >> (8 * i)) & 0xFF for i in range(n))


def tzx(*blocks):
    return b"ZXTape!\x1a\x01\x14" + b"".join(blocks)


def tap_blocks(tap):
    at = 0
    while at + 2 <= len(tap):
        n = tap[at] | tap[at + 1] << 8
        yield tap[at:at + 2 + n]
        at += 2 + n


def flagged(flag, data):
    x = flag
    for b in data:
        x ^= b
    return bytes([flag]) + data + bytes([x])


def standard(tap_block, pause=1000):
    return b"\x10" + le(pause, 2) + tap_block


def turbo(data, pause=20, used_bits=8):
    fields = [1200, 400, 450, 300, 600, 64]
    return (b"\x11" + b"".join(le(f, 2) for f in fields) + bytes([used_bits]) + le(pause, 2) +
            le(len(data), 3) + data)


def tone(length, count):
    return b"\x12" + le(length, 2) + le(count, 2)


def pulses(*lengths):
    return b"\x13" + bytes([len(lengths)]) + b"".join(le(n, 2) for n in lengths)


def pure_data(data, pause=10, used_bits=8):
    return b"\x14" + le(300, 2) + le(600, 2) + bytes([used_bits]) + le(pause, 2) + le(len(data), 3) + data


def direct(samples, pause=5, used_bits=8):
    return b"\x15" + le(79, 2) + le(pause, 2) + bytes([used_bits]) + le(len(samples), 3) + samples


def csw_block(compression, pulse_count, data, pause=5):
    body = le(pause, 2) + le(44100, 3) + bytes([compression]) + le(pulse_count, 4) + data
    return b"\x18" + le(len(body), 4) + body


def generalized(pause=5):
    # A pilot of 40 pulses of one symbol and a sync symbol of two pulses, then 4 bytes of data
    # in symbols of two pulses (0: 300 + 300, 1: 600 + 600).
    pilot_defs = bytes([0]) + le(1000, 2) + le(0, 2) + bytes([0]) + le(400, 2) + le(450, 2)
    pilot_stream = bytes([0]) + le(40, 2) + bytes([1]) + le(1, 2)
    data_defs = bytes([0]) + le(300, 2) + le(300, 2) + bytes([0]) + le(600, 2) + le(600, 2)
    data = b"\x5a\x0f\xf0\x81"
    body = (le(pause, 2) + le(2, 4) + bytes([2, 2]) + le(8 * len(data), 4) + bytes([2, 2]) + pilot_defs +
            pilot_stream + data_defs + data)
    return b"\x19" + le(len(body), 4) + body


def pause(ms):
    return b"\x20" + le(ms, 2)


def text_block(block_id, text):
    return bytes([block_id, len(text)]) + text


def main():
    tap = open(sys.argv[1], "rb").read()
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    saved = list(tap_blocks(tap))
    game = flagged(0xFF, bytes(range(0, 256, 17)))

    # Runs of equal samples for the CSW recordings: lengths of 10 to 40 samples, then a long one.
    runs = bytes([10, 20, 30, 40, 10, 20]) + b"\x00" + le(300, 4) + bytes([15, 25])
    files = {
        "program.tzx": tzx(text_block(0x30, b"SAVED BY THE ROM"), *(standard(b) for b in saved)),
        "turbo.tzx": tzx(tone(1000, 100), pulses(400, 450), turbo(game), pure_data(b"\x81\x42\x3c", 0, 5),
                         pause(10), turbo(flagged(0x00, b"\x03HEADER"), 0, 3)),
        "recordings.tzx": tzx(b"\x2b" + le(1, 4) + b"\x01", direct(b"\x00\xff\x0f\xf0\xaa", 5, 4),
                              csw_block(1, 9, runs), csw_block(2, 9, zlib.compress(runs)), generalized()),
        "control.tzx": tzx(b"\x21\x04GAME", b"\x24" + le(3, 2), tone(500, 8), b"\x25", b"\x22",
                           b"\x26" + le(2, 2) + le(3, 2) + le(4, 2), b"\x23" + le(6, 2), tone(700, 4),
                           pulses(300, 300, 300), b"\x27",
                           b"\x28" + le(9, 2) + b"\x02" + le(1, 2) + b"\x01A" + le(2, 2) + b"\x01B",
                           b"\x2a" + le(0, 4), pause(0), tone(900, 4)),
        "info.tzx": tzx(b"\x30\x05HELLO", b"\x31\x02\x07LOADING",
                        b"\x32" + le(13, 2) + b"\x02" + b"\x00\x04GAME" + b"\x01\x04ANON",
                        b"\x33\x01\x00\x01\x01", b"\x35" + b"POKEs".ljust(16, b" ") + le(3, 4) + b"abc",
                        b"\x5aXTape!\x1a\x01\x14", b"\x4b" + le(2, 4) + b"\x00\x00", tone(800, 2)),
        "recording.csw": (b"Compressed Square Wave\x1a" + b"\x01\x01" + le(44100, 2) + b"\x01\x01" + bytes(3) +
                          runs),
        "tape.pzx": (b"PZXT" + le(2, 4) + b"\x01\x00" + b"PULS" + le(8, 4) + le(0x8000 | 20, 2) + le(1000, 2) +
                     le(400, 2) + le(450, 2) + b"DATA" + le(8 + 4 + 4 + 2, 4) + le(0x80000000 | 16, 4) +
                     le(900, 2) + b"\x02\x02" + le(300, 2) + le(300, 2) + le(600, 2) + le(600, 2) + b"\x5a\xa5" +
                     b"PAUS" + le(4, 4) + le(3500, 4) + b"BRWS" + le(4, 4) + b"GAME" + b"STOP" + le(2, 4) +
                     le(0, 2)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
