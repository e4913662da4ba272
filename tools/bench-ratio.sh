#!/usr/bin/env bash
# Runs the benchmarks that set QORVAN beside libz80ex's bare core in several rounds and prints, per
# round and as minimum and median over the rounds:
#   core     emulated T-states per second of QORVAN's processor against libz80ex's (same loop, no
#            contention);
#   machine  emulated T-states per CPU-second of the whole 48K machine against libz80ex's bare
#            core, both running the same CPU-heavy program in alternating turns;
#   speaker  the same with the beeper on the PC speaker instead of the exact sound device.
# A figure, never a verdict: the script does not fail on a slow machine.
#
# usage: tools/bench-ratio.sh [ROUNDS] [BUILD_DIR]   (defaults: 5, build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"
build="${2:-$root/build}"
bench="$build/qorvan_bench"
if [ ! -x "$bench" ]; then
    echo "no $bench: build first (cmake --build build --target qorvan_bench)" >&2
    exit 2
fi

# The value of a field of a benchmark in Google Benchmark's JSON output.
field() {  # json benchmark-name field
    awk -v name="\"$2\"" -v key="\"$3\"" '
        $1 == "\"name\":" { current = $2; sub(/,$/, "", current) }
        current == name && $1 == key ":" { v = $2; sub(/,$/, "", v); print v + 0; exit }' <<<"$1"
}

# Minimum and median of the numbers on standard input.
min_median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "min %.3f  median %.3f  (%d rounds)\n", v[1], m, NR }'
}

core_ratios=()
machine_ratios=()
speaker_ratios=()
printf '%-6s %14s %14s %8s %16s %16s %8s %8s\n' round "core T/s" "z80ex T/s" core \
    "machine T/s" "z80ex T/s" machine speaker
for ((r = 1; r <= rounds; ++r)); do
    json="$("$bench" --benchmark_filter='^BM_(QorvanCore|Z80ex|WholeMachineVsZ80ex|WholeMachineSpeakerVsZ80ex)$' \
        --benchmark_format=json --benchmark_min_time=1 2>/dev/null)"
    qc="$(field "$json" BM_QorvanCore tstates_per_second)"
    zc="$(field "$json" BM_Z80ex tstates_per_second)"
    mt="$(field "$json" BM_WholeMachineVsZ80ex machine_tstates_per_second)"
    zt="$(field "$json" BM_WholeMachineVsZ80ex z80ex_tstates_per_second)"
    mr="$(field "$json" BM_WholeMachineVsZ80ex ratio)"
    sr="$(field "$json" BM_WholeMachineSpeakerVsZ80ex ratio)"
    if [ -z "$qc" ] || [ -z "$zc" ] || [ -z "$mr" ]; then
        echo "the benchmarks gave no figures (libz80ex or the ROM set missing?)" >&2
        exit 2
    fi
    cr="$(awk -v a="$qc" -v b="$zc" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')"
    core_ratios+=("$cr")
    machine_ratios+=("$mr")
    speaker_ratios+=("${sr:-0}")
    printf '%-6s %14.4g %14.4g %8.3f %16.4g %16.4g %8.3f %8.3f\n' "$r" "$qc" "$zc" "$cr" "$mt" "$zt" "$mr" \
        "${sr:-0}"
done
echo "core ratio:    $(printf '%s\n' "${core_ratios[@]}" | min_median)"
echo "machine ratio: $(printf '%s\n' "${machine_ratios[@]}" | min_median)"
echo "speaker ratio: $(printf '%s\n' "${speaker_ratios[@]}" | min_median)"
