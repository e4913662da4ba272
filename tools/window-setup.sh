# Sourced by the window measurements: checks that the tools named are there and that $qorvan is
# built, makes a working directory $work with the free ROM set and empty tape and snap
# directories, starts a virtual X server (Xvfb) and exports its DISPLAY, and removes both on exit
# (with the program $app_pid, asked to stop first, if one is still running). $me names the script
# in its messages.
window_setup() {
    local tool
    for tool in Xvfb "$@"; do
        command -v "$tool" >/dev/null || { echo "$me: $tool is not installed (tools/install-deps.sh --measure installs it)" >&2; exit 2; }
    done
    [ -x "$qorvan" ] || { echo "$me: no $qorvan (build first)" >&2; exit 2; }
    qorvan="$(realpath "$qorvan")"
    local roms=/usr/share/spectrum-roms
    work="$(mktemp -d)"
    mkdir -p "$work/tape" "$work/snap"
    cp "$roms/opense.rom" "$work/rom.48" && cp "$roms/opense.rom" "$work/rom1.128" &&
        cp "$roms/opense-stub.rom" "$work/rom0.128" || { echo "$me: free ROM set missing" >&2; exit 2; }
    xvfb_pid=""
    app_pid=""
    trap window_cleanup EXIT
    # A free display number; Xvfb writes it once it is ready.
    local dfd display
    exec {dfd}<> <(:)
    Xvfb -displayfd "$dfd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 10 display <&"$dfd" || { echo "$me: Xvfb did not start" >&2; exit 2; }
    export DISPLAY=":$display"
}

# Asks the program to stop, and kills it after a grace period if it does not (some ignore SIGTERM).
stop_app() {
    local i
    kill "$1" 2>/dev/null
    for ((i = 0; i < 30; ++i)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

window_cleanup() {
    [ -n "$app_pid" ] && stop_app "$app_pid"
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
