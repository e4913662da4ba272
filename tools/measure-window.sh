#!/usr/bin/env bash
# What the window costs at real speed: starts a virtual X server (Xvfb), runs QORVAN's window in it
# (and, if given, a reference command in the same X server afterwards), and measures for each
#   idle  the 48K BASIC waiting at its prompt;
#   busy  a BASIC loop typed in with xdotool: 10 BORDER 1, 20 BORDER 2, 30 CLS, 40 GOTO 10
#         (the border and the screen memory change in every frame);
# the share of one core taken (user and system time of every thread, from /proc/PID/stat) and the
# wake-ups per second (voluntary and involuntary context switches of every thread, from
# /proc/PID/task/*/status) over SECONDS seconds. Prints figures; never fails on a slow machine.
#
# usage: tools/measure-window.sh [-s SECONDS] [-r ROUNDS] [-q QORVAN] [-p DIR] [-- REFERENCE COMMAND...]
#   -s  seconds measured in each state (default 20)
#   -p  save a picture of the screen at the end of each state into DIR (needs ImageMagick's import)
#   -r  rounds; with a reference command the two alternate (default 1)
#   -q  the qorvan binary (default build/qorvan); it runs in a temporary directory with the free ROMs
# The reference command is any other program that shows the 48K BASIC in a window and takes
# typed keys, started as given.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=20
rounds=1
qorvan="$root/build/qorvan"
shots=""
while getopts "s:r:q:p:" opt; do
    case "$opt" in
        s) seconds="$OPTARG" ;;
        r) rounds="$OPTARG" ;;
        q) qorvan="$OPTARG" ;;
        p) shots="$OPTARG"; mkdir -p "$shots" ;;
        *) sed -n '2,18p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
reference=("$@")

me=measure-window
# shellcheck source=tools/window-setup.sh
. "$root/tools/window-setup.sh"
window_setup xdotool
tick="$(getconf CLK_TCK)"

# CPU ticks (user + system, all threads) of a process.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Context switches of all its threads.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# Measures the process for $seconds seconds: "cpu-percent wakeups-per-second".
measure() {
    local c0 s0 c1 s1
    c0="$(cpu_ticks "$1")"; s0="$(switches "$1")"
    sleep "$seconds"
    c1="$(cpu_ticks "$1")"; s1="$(switches "$1")"
    awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v t="$tick" -v d="$seconds" \
        'BEGIN { printf "%.1f %.0f\n", 100 * c / t / d, s / d }'
}

# A key held for a few frames, then let go for a few.
press() {
    xdotool keydown "$1"
    sleep 0.08
    xdotool keyup "$1"
    sleep 0.12
}

# Types the busy BASIC loop into the window of the process: letters with a pause, as the ROM
# ignores a key pressed again too soon.
type_busy_program() {
    local window
    window="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1)"
    [ -z "$window" ] && window="$(xdotool search --onlyvisible --name . 2>/dev/null | tail -n1)"
    [ -n "$window" ] && { xdotool windowfocus "$window" 2>/dev/null; xdotool mousemove --window "$window" 20 20 2>/dev/null; }
    local line
    for line in "10 border 1" "20 border 2" "30 cls" "40 goto 10" "run"; do
        local i ch
        for ((i = 0; i < ${#line}; ++i)); do
            ch="${line:i:1}"
            [ "$ch" = " " ] && ch=space
            press "$ch"
        done
        press Return
        sleep 0.2
    done
}

# A picture of the screen as DIR/NAME.png, when asked for.
shot() {
    [ -n "$shots" ] && command -v import >/dev/null && import -window root "$shots/$1.png" 2>/dev/null
}

# Runs one program through both states; prints "idle-cpu idle-wakeups busy-cpu busy-wakeups".
# $1 names it in the pictures.
run_one() {
    local name="$1"
    shift
    (cd "$work" && exec "$@" >/dev/null 2>&1) &
    app_pid=$!
    sleep 5  # start-up and the ROM's own start
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "measure-window: '$*' did not start" >&2
        echo "- - - -"
        return
    fi
    local idle busy
    idle="$(measure "$app_pid")"
    shot "$name-idle"
    type_busy_program "$app_pid"
    sleep 2
    busy="$(measure "$app_pid")"
    shot "$name-busy"
    stop_app "$app_pid"
    app_pid=""
    echo "$idle $busy"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "window measurement on $DISPLAY, ${seconds} s per state, $rounds round(s)"
printf '%-10s %5s %10s %12s %10s %12s\n' program round "idle cpu%" "idle wake/s" "busy cpu%" "busy wake/s"
q_rows=""
r_rows=""
for ((r = 1; r <= rounds; ++r)); do
    row="$(run_one "qorvan-$r" "$qorvan")"
    q_rows+="$row"$'\n'
    printf '%-10s %5s %10s %12s %10s %12s\n' qorvan "$r" $row
    if [ ${#reference[@]} -gt 0 ]; then
        row="$(run_one "reference-$r" "${reference[@]}")"
        r_rows+="$row"$'\n'
        printf '%-10s %5s %10s %12s %10s %12s\n' reference "$r" $row
    fi
done
summary() {  # name rows
    local k values=()
    for k in 1 2 3 4; do values+=("$(awk -v k="$k" 'NF { print $k }' <<<"$2" | median)"); done
    printf '%-10s %5s %10s %12s %10s %12s\n' "$1" median "${values[@]}"
}
summary qorvan "$q_rows"
[ -n "$r_rows" ] && summary reference "$r_rows"
exit 0
