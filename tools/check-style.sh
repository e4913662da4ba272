#!/usr/bin/env bash
# Checks the sources against .clang-format (every C++ file of the repository) and .clang-tidy (the
# product sources, with the compile commands of a configured build tree; the web page's sources for
# the function size alone, where emscripten is installed). Fails on any finding.
#   tools/check-style.sh [BUILD_DIR]      BUILD_DIR defaults to build; it needs compile_commands.json
# Jobs: QORVAN_JOBS, else the number of processors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
jobs="${QORVAN_JOBS:-$(nproc)}"
product='pc core machine display sound tape snapshot disk ui debugger host app'

echo "== format check"
mapfile -t files < <(cd "$root" && find $product web tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
(cd "$root" && printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$jobs" clang-format --dry-run --Werror)

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure the build tree first" >&2
    exit 1
fi
dirs="$(echo "$product" | tr ' ' '|')"
# run-clang-tidy takes a regular expression of the files to check; only the product's own. A Release
# tree's commands carry GCC's link-time optimisation flags, which clang does not take.
run-clang-tidy -quiet -p "$build" -j "$jobs" -extra-arg=-Wno-ignored-optimization-argument \
    "^$root/($dirs)/" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u || cat "$build/clang-tidy.log"
    echo "clang-tidy found problems (the whole log: $build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: no findings"

# web/ is built only by emscripten, so the build tree has no commands for it: its files are checked
# for the function size alone, compiled against emscripten's headers for its target. The other
# checks would need the page's own build flags.
echo "== clang-tidy, function size in web/"
if command -v em-config >/dev/null && [ -f "$(em-config CACHE)/sysroot/include/emscripten.h" ]; then
    (cd "$root" && clang-tidy --quiet --checks='-*,readability-function-size' web/*.cpp -- -std=c++20 -I. \
        --target=wasm32-unknown-emscripten --sysroot="$(em-config CACHE)/sysroot" -D__EMSCRIPTEN__ \
        -DQORVAN_OPL_SOUND=0) >"$build/clang-tidy-web.log" 2>&1 || {
        grep -E 'error:|warning:' "$build/clang-tidy-web.log" | sort -u || cat "$build/clang-tidy-web.log"
        echo "clang-tidy found problems in web/ (the whole log: $build/clang-tidy-web.log)" >&2
        exit 1
    }
    echo "clang-tidy, web/: no findings"
else
    echo "(no emscripten: web/ is left out)"
fi
