#!/usr/bin/env bash
# Frames per CPU-second of qorvan-headless, unthrottled, for
#   idle  the 48K BASIC waiting at its prompt;
#   busy  a BASIC loop (10 BORDER 1, 20 BORDER 2, 30 CLS, 40 GOTO 10), running in a .Z80 snapshot
#         that the script makes with qorvan-headless itself;
# and, if given, the same for reference commands, in interleaved rounds. Each figure comes from two
# runs of different length (LONG and SHORT frames), so that start-up costs cancel:
# (LONG - SHORT) / (CPU seconds of the long run - CPU seconds of the short run), user and system
# time of the whole process. Prints figures; never fails on a slow machine.
#
# usage: tools/measure-headless.sh [-r ROUNDS] [-n LONG] [-m SHORT] [-i 'REFERENCE IDLE COMMAND']
#                                  [-b 'REFERENCE BUSY COMMAND']
#   The reference commands are run by bash with %FRAMES% replaced by the number of frames to run
#   and %SNAPSHOT% by the busy snapshot's path; they must stop after that many frames.
#   Fuse 1.6 (fuse-emulator-sdl), for example, stops after N frames with a debugger breakpoint:
#     fuse='SDL_VIDEODRIVER=dummy fuse-sdl --machine 48 --rom-48 /usr/share/spectrum-roms/opense.rom
#       --speed 100000 --no-sound --debugger-command "$(printf "break time 0 if spectrum:frames >= %d
#       \ncommands 1\nexit\nend" %FRAMES%)"'   (one line)
#     tools/measure-headless.sh -i "$fuse" -b "${fuse/--no-sound/--no-sound --snapshot %SNAPSHOT%}"
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=5
long=20000
short=4000
ref_idle=""
ref_busy=""
headless="$root/build/qorvan-headless"
while getopts "r:n:m:i:b:h:" opt; do
    case "$opt" in
        r) rounds="$OPTARG" ;;
        n) long="$OPTARG" ;;
        m) short="$OPTARG" ;;
        i) ref_idle="$OPTARG" ;;
        b) ref_busy="$OPTARG" ;;
        h) headless="$OPTARG" ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done
[ -x "$headless" ] || { echo "measure-headless: no $headless (build first)" >&2; exit 2; }
headless="$(realpath "$headless")"
roms=/usr/share/spectrum-roms
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tape" "$work/snap"
cp "$roms/opense.rom" "$work/rom.48" && cp "$roms/opense.rom" "$work/rom1.128" &&
    cp "$roms/opense-stub.rom" "$work/rom0.128" || { echo "measure-headless: free ROM set missing" >&2; exit 2; }

# The busy program typed in, run, and saved while it runs.
snapshot="$work/busy.z80"
keys="wait:150"
for line in "10 border 1" "20 border 2" "30 cls" "40 goto 10" "run"; do
    for word in $line; do keys+=" text:$word space"; done
    keys="${keys% space} enter wait:10"
done
(cd "$work" && "$headless" --model 48 --frames 400 --keys "$keys" --save-z80 "$snapshot") ||
    { echo "measure-headless: could not make the busy snapshot" >&2; exit 2; }

# CPU seconds (user + system) of a command run by bash.
cpu_of() {
    local TIMEFORMAT='%3U %3S' out
    out="$( { time (cd "$work" && bash -c "$1" >/dev/null 2>&1); } 2>&1 | tail -n1)"
    awk '{ print $1 + $2 }' <<<"$out"
}

# Frames per CPU-second of a command template.
rate() {
    local t="${1//%SNAPSHOT%/$snapshot}" a b
    b="$(cpu_of "${t//%FRAMES%/$long}")"
    a="$(cpu_of "${t//%FRAMES%/$short}")"
    awk -v a="$a" -v b="$b" -v n="$((long - short))" 'BEGIN { if (b > a) printf "%.0f\n", n / (b - a); else print "n/a" }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

q_idle="'$headless' --model 48 --frames %FRAMES%"
q_busy="'$headless' --snapshot %SNAPSHOT% --frames %FRAMES%"
declare -A rows
printf '%-6s %14s %14s %14s %14s\n' round "qorvan idle" "ref idle" "qorvan busy" "ref busy"
for ((r = 1; r <= rounds; ++r)); do
    qi="$(rate "$q_idle")"
    ri="-"; [ -n "$ref_idle" ] && ri="$(rate "$ref_idle")"
    qb="$(rate "$q_busy")"
    rb="-"; [ -n "$ref_busy" ] && rb="$(rate "$ref_busy")"
    rows[qi]+="$qi "; rows[ri]+="$ri "; rows[qb]+="$qb "; rows[rb]+="$rb "
    printf '%-6s %14s %14s %14s %14s\n' "$r" "$qi" "$ri" "$qb" "$rb"
done
med() { tr ' ' '\n' <<<"${rows[$1]}" | grep -E '^[0-9.]+$' | median; }
printf '%-6s %14s %14s %14s %14s\n' median "$(med qi)" "$(med ri)" "$(med qb)" "$(med rb)"
# The ratio of the medians, when a reference ran.
ratio() { awk -v q="$1" -v r="$2" 'BEGIN { if (r > 0) printf "%.2f", q / r; else print "-" }'; }
[ -n "$ref_idle$ref_busy" ] &&
    echo "qorvan / reference: idle $(ratio "$(med qi)" "$(med ri)")  busy $(ratio "$(med qb)" "$(med rb)")"
exit 0
