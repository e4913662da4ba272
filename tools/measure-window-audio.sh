#!/usr/bin/env bash
# The window's sound as a sound card would receive it: starts a virtual X server (Xvfb), runs
# QORVAN's window with SDL's disk audio driver (SDL_AUDIODRIVER=disk, which writes what the card
# would play into a file, taking it at the card's pace by its own timer), playing a 128K (or
# Pentagon) snapshot of our own (a tone of period 252 on channel A: 110837 / 252 = 439.83 Hz, on the
# Pentagon 1750000 / (16 x 252) = 434.03 Hz), for SECONDS seconds, in each video mode asked for, and
# reports from the file:
#   the longest run of digital silence after the start, in samples (a gap of the queue running dry);
#   the tone's pitch over the whole file, read at 48000 Hz, and its error against 110837 / 252;
#   the device's own pace (samples written per second of the wall clock, from the file's growth);
#   the rate control's own figures (frames in and out, the steering's range, runs dry, drops), and
#   with them the pitch as the emulation sent it, in the host's time (the file's pitch times the
#   frames out per frame in): what a card whose clock agreed with the host's would play.
#
# usage: tools/measure-window-audio.sh [-s SECONDS] [-m "MODES"] [-p] [-q QORVAN]
#   -s  seconds of sound in each mode (default 60)
#   -m  the video modes, separated by blanks (default "5")
#   -p  the Pentagon instead of the 128K
#   -q  the qorvan binary (default build/qorvan)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=60
modes="5"
qorvan="$root/build/qorvan"
hardware=4
while getopts "s:m:pq:" opt; do
    case "$opt" in
        s) seconds="$OPTARG" ;;
        m) modes="$OPTARG" ;;
        p) hardware=255 ;;
        q) qorvan="$OPTARG" ;;
        *) sed -n '2,19p' "$0" >&2; exit 2 ;;
    esac
done
me=measure-window-audio
# shellcheck source=tools/window-setup.sh
. "$root/tools/window-setup.sh"
window_setup xdotool python3

# The snapshot: a version 3 ".Z80" of the 128K with DI, the AY's registers 0, 1, 7 and 8 written
# (period 252 on A, tone only, level 15) and JR $ at 0x8000 (bank 2, page 5 of the file).
python3 - "$work/tone.z80" "$hardware" <<'EOF'
import struct, sys
prog = bytes([0xF3])
for reg, value in ((0, 252), (1, 0), (7, 0x3E), (8, 15)):
    prog += bytes([0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, value, 0xED, 0x79])
prog += bytes([0x18, 0xFE])
header = bytearray(30)
header[8:10] = struct.pack('<H', 0xFF00)  # SP
header[27] = 0                             # IFF1 off
header[29] = 1                             # IM 1
ext = bytearray(54)
ext[0:2] = struct.pack('<H', 0x8000)       # PC
ext[2] = int(sys.argv[2])                  # 4: 128K, 255: Pentagon
ext[3] = 0x10                              # 0x7FFD: ROM 1, bank 0
ext[7] = 7                                 # the AY's selected register
memory = prog.ljust(16384, b'\0')
block = struct.pack('<HB', 0xFFFF, 5) + memory
open(sys.argv[1], 'wb').write(bytes(header) + struct.pack('<H', 54) + bytes(ext) + block)
EOF

echo "window sound through SDL's disk driver on $DISPLAY, ${seconds} s per mode"
for mode in $modes; do
    raw="$work/out-$mode.raw"
    # The window starts in mode 5; F8 and the mode's entry choose another.
    (cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" QORVAN_AUDIO_STATS=1 \
        exec "$qorvan" tone.z80 >/dev/null 2>"$work/stderr-$mode") &
    app_pid=$!
    sleep 2
    window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n1)"
    if [ "$mode" != 5 ] && [ -n "$window" ]; then
        xdotool windowfocus "$window" 2>/dev/null
        xdotool keydown F8; sleep 0.2; xdotool keyup F8; sleep 0.3
        # The menu's cursor starts on mode 5: up or down to the mode asked for.
        steps=$((mode - 5))
        key=Down; [ "$steps" -lt 0 ] && { key=Up; steps=$((-steps)); }
        for ((i = 0; i < steps; ++i)); do xdotool key "$key"; sleep 0.1; done
        xdotool key Return
    fi
    start_bytes="$(stat -c %s "$raw" 2>/dev/null || echo 0)"
    start_time="$(date +%s.%N)"
    sleep "$seconds"
    end_bytes="$(stat -c %s "$raw" 2>/dev/null || echo 0)"
    end_time="$(date +%s.%N)"
    # F10 ends the program (held for a few frames, so that a frame's end sees it).
    [ -n "$window" ] && { xdotool windowfocus "$window" 2>/dev/null; xdotool keydown F10; sleep 0.2; xdotool keyup F10; }
    for ((i = 0; i < 50; ++i)); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
    python3 - "$raw" "$mode" "$start_bytes" "$end_bytes" "$start_time" "$end_time" "$hardware" \
        "$work/stderr-$mode" <<'EOF'
import array, math, re, sys
raw, mode = sys.argv[1], sys.argv[2]
pentagon = sys.argv[7] == "255"
stats = open(sys.argv[8]).read()
b0, b1, t0, t1 = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
data = array.array('h')
with open(raw, 'rb') as f:
    data.frombytes(f.read())
left = data[0::2]
# Skip the first five seconds (the start; the video mode menu, which silences the sound while it
# is open) and the last (the close).
x = left[5 * 48000:len(left) - 48000]
longest = run = 0
for v in x:
    run = run + 1 if v == 0 else 0
    longest = max(longest, run)
mean = sum(x) / len(x)
crossings = []
armed = False
for i in range(1, len(x)):
    a, b = x[i - 1] - mean, x[i] - mean
    if b < -500: armed = True
    if armed and a < 0 <= b:
        crossings.append(i - 1 + a / (a - b)); armed = False
want = 1750000.0 / (16 * 252) if pentagon else 1773450.0 / (16 * 252)
heard = (len(crossings) - 1) * 48000.0 / (crossings[-1] - crossings[0]) if len(crossings) > 2 else 0
pace = (b1 - b0) / 4 / (t1 - t0)
print(f"mode {mode}: {len(x) / 48000:.1f} s measured; longest digital silence {longest} samples; "
      f"pitch in the file {heard:.3f} Hz ({(heard / want - 1) * 100:+.3f} % against {want:.3f}); "
      f"device pace {pace:.1f} samples/s ({(pace / 48000 - 1) * 100:+.3f} %)")
ratio = re.search(r"\(ratio ([0-9.]+)\)", stats)
if ratio:
    sent = heard * float(ratio.group(1))
    print(f"mode {mode}: pitch as sent {sent:.3f} Hz ({(sent / want - 1) * 100:+.3f} %)")
EOF
    grep "audio:" "$work/stderr-$mode" | sed "s/^/mode $mode: /"
done
exit 0
