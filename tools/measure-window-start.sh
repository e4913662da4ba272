#!/usr/bin/env bash
# How fast the window starts on a display without a graphics driver: starts a virtual X server
# (Xvfb, whose OpenGL is drawn by the processor), starts QORVAN's window in it ROUNDS times and
# reports for each start the time until the window first shows a picture (the window's contents,
# read back with xwd every few milliseconds, no longer all black), the time until the window was
# on the screen (mapped, still black), and the resident size after
# SETTLE seconds (VmRSS, and the largest it was, VmHWM), then the medians. Prints figures; never
# fails on a slow machine.
#
# usage: tools/measure-window-start.sh [-r ROUNDS] [-t SETTLE] [-q QORVAN] [FILE]
#   -r  starts measured (default 5)
#   -t  seconds before the resident size is read (default 3)
#   -q  the qorvan binary (default build/qorvan)
#   FILE  a snapshot or tape to open (as `qorvan FILE`); without one the 128K starts from its
#         reset, whose first picture that is not black is the ROM's, after its own start-up
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=5
settle=3
qorvan="$root/build/qorvan"
while getopts "r:t:q:" opt; do
    case "$opt" in
        r) rounds="$OPTARG" ;;
        t) settle="$OPTARG" ;;
        q) qorvan="$OPTARG" ;;
        *) sed -n '2,15p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
file="${1:+$(realpath "$1")}"
me=measure-window-start
# shellcheck source=tools/window-setup.sh
. "$root/tools/window-setup.sh"
window_setup xdotool xwd python3

echo "window start on $DISPLAY (Xvfb), $rounds start(s)"
printf '%5s %14s %10s %10s %10s\n' round "first picture" "RSS MB" "peak MB" "mapped"
rows=""
for ((r = 1; r <= rounds; ++r)); do
    row="$(cd "$work" && python3 - "$qorvan" "$settle" $file <<'EOF'
import subprocess, sys, time
qorvan, settle = sys.argv[1], float(sys.argv[2])
start = time.monotonic()
app = subprocess.Popen([qorvan] + sys.argv[3:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
first = None
window = None
mapped = -1
while time.monotonic() - start < 10 and first is None:
    if window is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)],
                               capture_output=True, text=True).stdout.split()
        window = found[0] if found else None
        if window is not None: mapped = time.monotonic() - start
    if window is not None:
        shot = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
        # The header is about a hundred bytes and the colour map follows; a picture has bytes
        # other than 0 in its pixels, which come last.
        if len(shot) > 100000 and any(shot[-200000:]):
            first = time.monotonic() - start
    time.sleep(0.003)
time.sleep(max(0.0, settle - (time.monotonic() - start)))
rss = peak = 0
with open(f"/proc/{app.pid}/status") as f:
    for line in f:
        if line.startswith("VmRSS:"): rss = int(line.split()[1]) / 1024
        if line.startswith("VmHWM:"): peak = int(line.split()[1]) / 1024
app.terminate()
try:
    app.wait(3)
except subprocess.TimeoutExpired:
    app.kill()
print(f"{first if first is not None else -1:.3f} {rss:.1f} {peak:.1f} {mapped:.3f}")
EOF
)"
    rows+="$row"$'\n'
    read -r first rss peak mapped <<<"$row"
    printf '%5s %13ss %10s %10s %9ss\n' "$r" "$first" "$rss" "$peak" "$mapped"
done
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%5s %13ss %10s %10s %9ss\n' median "$(awk 'NF { print $1 }' <<<"$rows" | median)" \
    "$(awk 'NF { print $2 }' <<<"$rows" | median)" "$(awk 'NF { print $3 }' <<<"$rows" | median)" \
    "$(awk 'NF { print $4 }' <<<"$rows" | median)"
exit 0
