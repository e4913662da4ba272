#!/usr/bin/env bash
# Prints one SHA-256 line for each output (WAV, screenshot, RAM dump, registers) of a fixed set of
# headless runs, so that two builds can be compared byte for byte:
#   diff <(tools/output-digest.sh build-before) <(tools/output-digest.sh build)
# Runs: idle 48K BASIC; a BASIC loop of BORDER changes and CLS; BEEP; the AY's tone and noise
# through OUT on the 128K; the Pentagon idle; a BASIC program loaded from tape (fast, slow and signal
# modes); each with sound devices 7 (exact) and 5 (PC speaker) where sound matters.
#
# usage: tools/output-digest.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
headless="$build/qorvan-headless"
[ -x "$headless" ] || { echo "output-digest: no $headless (build first)" >&2; exit 2; }
roms=/usr/share/spectrum-roms
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tape" "$work/snap"
cp "$roms/opense.rom" "$work/rom.48"
cp "$roms/opense.rom" "$work/rom1.128"
cp "$roms/opense-stub.rom" "$work/rom0.128"

# A key script that types BASIC lines (keywords letter by letter), each followed by Enter.
type_lines() {
    local keys="wait:150" line word
    for line in "$@"; do
        for word in $line; do
            # A character typed twice in a row needs the ROM's repeat gap between the presses.
            local i prev="" chunk=""
            for ((i = 0; i < ${#word}; ++i)); do
                local ch="${word:i:1}"
                if [ "$ch" = "$prev" ]; then
                    keys+=" text:$chunk wait:5"
                    chunk=""
                fi
                chunk+="$ch"
                prev="$ch"
            done
            keys+=" text:$chunk space"
        done
        keys="${keys% space} enter wait:20"
    done
    printf '%s' "$keys"
}

# run NAME ARGS...: one headless run with every output, then the digests of the outputs.
run() {
    local name="$1"
    shift
    (cd "$work" && "$headless" "$@" --wav "$name.wav" --screenshot "$name.png" --dump-ram "$name.ram" \
        --regs >"$name.regs" 2>/dev/null) || echo "$name: exit status $?"
    local f
    for f in wav png ram regs; do
        printf '%s.%s %s\n' "$name" "$f" "$(sha256sum <"$work/$name.$f" | cut -c1-16)"
    done
}

busy="$(type_lines "10 border 1" "20 border 2" "30 cls" "40 print 12345" "50 goto 10" run)"
beep="$(type_lines "10 beep 0.5,0" "20 beep 0.3,12" "30 goto 10" run)"
ay="$(type_lines "10 out 65533,7" "12 out 49149,54" "14 out 65533,8" "16 out 49149,15" "18 out 65533,9" \
    "20 out 49149,12" "22 out 65533,6" "24 out 49149,9" "30 out 65533,0" "32 out 49149,200" "34 pause 2" \
    "36 out 49149,100" "38 pause 1" "40 goto 30" run)"

for dev in 7 5; do
    run "idle48-d$dev" --model 48 --frames 300 --sound-device "$dev"
    run "busy48-d$dev" --model 48 --frames 700 --keys "$busy" --sound-device "$dev"
    run "beep48-d$dev" --model 48 --frames 600 --keys "$beep" --sound-device "$dev"
    run "ay128-d$dev" --model 128 --frames 2600 --keys "$ay" --sound-device "$dev"
done
run "busy128" --model 128 --frames 700 --keys "$busy"
run "idlepent" --model pentagon --frames 300
run "busypent" --model pentagon --frames 700 --keys "$busy"
run "mono128" --model 128 --frames 2600 --keys "$ay" --mono

# A BASIC program on tape (10 BORDER 1: BORDER 2: GO TO 10, autostart), loaded with LOAD "" in
# each tape mode.
printf '%b' '\x13\x00\x00\x00\x6c\x6f\x6f\x70\x20\x20\x20\x20\x20\x20\x20\x00\x0a\x00\x20\x00\x16\x22\x00\xff\x00\x0a\x1c\x00\xe7\x31\x0e\x00\x00\x01\x00\x00\x3a\xe7\x32\x0e\x00\x00\x02\x00\x00\x3a\xec\x31\x30\x0e\x00\x00\x0a\x00\x00\x0d\x0d' \
    >"$work/tape/loop.tap"
for mode in fast slow signal; do
    run "load-$mode" --model 48 --frames 1500 --tape-mode "$mode" tape/loop.tap
done
