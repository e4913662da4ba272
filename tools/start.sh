#!/usr/bin/env bash
# Builds QORVAN and starts it in the working directory run/, which holds the free ROM set and
# empty tape and snap directories. Put your own ROM files, tapes and snapshots there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target qorvan qorvan-headless

run="$root/run"
mkdir -p "$run/tape" "$run/snap"
roms=/usr/share/spectrum-roms
[ -e "$run/rom.48" ] || cp "$roms/opense.rom" "$run/rom.48"
[ -e "$run/rom1.128" ] || cp "$roms/opense.rom" "$run/rom1.128"
[ -e "$run/rom0.128" ] || cp "$roms/opense-stub.rom" "$run/rom0.128"
cd "$run"
exec "$root/build/qorvan"
