# shellcheck shell=bash
# Sourced by scripts/windows-test.sh and by each of its stages in this folder:
# where things are, the checks and their record, the Wine session (prefix,
# server, virtual screen), the simulated gimbal behind COM9 and the runs of
# vantrel-cli. A stage runs alone too (bash scripts/windows/cli.sh), on the
# last release built, in a session of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$(pwd)

linux=$(realpath -m "${BUILD_DIR:-build}")
build=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
shared=${SHARED_DIR:-$root/../shared}
prepare=$shared/windows/wine/prepare.sh
work=$build/wine-test
# The throw-away signing certificate of the run (scripts/windows/release.sh).
signing=$build/signing
results=$work/results.txt
mkdir -p "$work"

# The release's version and names, once it is built.
load_release() {
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/release/CMakeCache.txt")
    name=Vantrel_Tool-$version-win64
    app=$work/zip/$name
}
version='' name='' app=''
if [ -f "$build/release/CMakeCache.txt" ]; then load_release; fi

# shellcheck source=scripts/windows/wine.sh
source "$root/scripts/windows/wine.sh"

# ---- Checks ---------------------------------------------------------------
# Each check is one line in $results, which windows-test.sh counts.
started_at=${VANTREL_WINE_TEST_START:-$(date +%s)}
step() { printf '\n==== %s (at %d s)\n' "$*" "$(($(date +%s) - started_at))"; }
stage_failed=0
pass() {
    echo "ok    $*" | tee -a "$results"
}
fail() {
    stage_failed=$((stage_failed + 1))
    echo "FAIL  $*" | tee -a "$results"
}
# check DESCRIPTION COMMAND...: one check, recorded.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# A stage ends with exit status 1 when any of its checks failed.
end_stage() {
    [ "$stage_failed" -eq 0 ]
}
# The name a Windows program knows a Linux path by (drive Z: is /).
winpath() {
    local path=$1
    echo "Z:${path//\//\\}"
}

# ---- What this process started, ended when it ends ------------------------
sim_pid=
cli_pid=
extra_pids=()
session_owner=
xvfb_pid=
cleanup() {
    local pid
    if [ -n "$cli_pid" ]; then kill "$cli_pid" 2>/dev/null || true; fi
    stop_sim
    for pid in "${extra_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$session_owner" ]; then
        "$wineserver" -k 2>/dev/null || true
        if [ -n "$xvfb_pid" ]; then
            kill "$xvfb_pid" 2>/dev/null || true
            wait "$xvfb_pid" 2>/dev/null || true
        fi
    fi
}
trap cleanup EXIT

# ---- The Wine session -----------------------------------------------------
# session: a fresh prefix with one server for the whole run (it keeps its
# start-up out of each program's time and its messages out of their output)
# and a virtual screen; exported to the stages, which reuse it.
session() {
    if [ -n "${VANTREL_WINE_SESSION:-}" ]; then return 0; fi
    step "Wine prefix and X server"
    local begun
    begun=$(date +%s)
    rm -rf "$WINEPREFIX" "$work/zip"
    "$wine" wineboot -i >"$work/wineboot.log" 2>&1
    "$wineserver" -w
    # Wine links the user's desktop folder to the Linux home: a shortcut the
    # installer puts there must stay inside the prefix.
    local desktop
    desktop=$WINEPREFIX/drive_c/users/$(id -un)/Desktop
    rm -f "$desktop"
    mkdir -p "$desktop"
    "$wineserver" -f -p >"$work/wineserver.log" 2>&1 &
    session_owner=1
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    # Wine has none of these fonts; the window asks for them.
    for font in Arial Calibri Tahoma; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
            /d "Liberation Sans" /f >/dev/null
    done
    export VANTREL_WINE_SESSION=1
    echo "prefix $WINEPREFIX, display $DISPLAY, $(($(date +%s) - begun)) s"
}

# need_app: the zip unpacked into $app, prepared for COM reads under Wine
# (on a copy, never what is shipped), COM9 registered as a USB serial port,
# and the temporary folders the two vantrel-cli put their images in.
need_app() {
    if [ ! -f "$work/zip/prepared" ]; then
        rm -rf "$work/zip"
        mkdir -p "$work/zip"
        (cd "$work/zip" && 7z x -bd -y "$build/$name.zip" >/dev/null)
        bash "$prepare" "$app" >/dev/null
        "$wine" "$app/fakeport.exe" COM9 "USB Serial Device (COM9)" >/dev/null
        touch "$work/zip/prepared"
    fi
    win_temp=$("$wine" cmd /c 'echo %TEMP%' | tr -d '\r')
    win_temp=$("$wine" winepath -u "$win_temp" | tr -d '\r')
    linux_temp=$work/linux-temp
    mkdir -p "$win_temp" "$linux_temp"
}
temp_clean() {
    [ -z "$(find "$win_temp" "$linux_temp" -mindepth 1 -print -quit)" ]
}

# ---- The simulated gimbal behind COM9 -------------------------------------
com9=$WINEPREFIX/dosdevices/com9
pty=
# start_sim CASE ARGS...: a fresh simulator (a pseudo-terminal keeps unread
# bytes between opens), linked as COM9; its log in CASE.sim.
start_sim() {
    local case=$1
    shift
    stop_sim
    "$linux/sim/gimbal-sim" "$@" >"$work/$case.pty" 2>"$work/$case.sim" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/$case.pty" ] && break
        sleep 0.05
    done
    pty=$(head -1 "$work/$case.pty")
    [ -n "$pty" ] || { echo "gimbal-sim did not start" >&2; exit 1; }
    ln -sfn "$pty" "$com9"
}
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}

# ---- Commands -------------------------------------------------------------
# start_cli CASE PROGRAM ARGS...: one command in the background; its output
# in CASE.out and CASE.err.
start_cli() {
    local case=$1 program=$2
    shift 2
    "$program" "$@" >"$work/$case.out" 2>"$work/$case.err" &
    cli_pid=$!
}
# end_cli CASE: waits for the command (a hang is stopped after two minutes)
# and keeps its exit status in CASE.code.
end_cli() {
    local case=$1 code=0 waited=0
    while kill -0 "$cli_pid" 2>/dev/null && [ $waited -lt 1200 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$cli_pid" 2>/dev/null; then
        kill -9 "$cli_pid" 2>/dev/null || true
        echo "hung" >>"$work/$case.err"
    fi
    wait "$cli_pid" || code=$?
    echo "$code" >"$work/$case.code"
    cli_pid=
    # Windows ends its lines with CR LF; the words are what is compared.
    sed -i 's/\r$//' "$work/$case.out" "$work/$case.err"
}
run_cli() {
    start_cli "$@"
    end_cli "$1"
}
code_of() { cat "$work/$1.code"; }
contains() { grep -qF -- "$2" "$work/$1"; }
# The images a package of these sizes holds, and the package: CASE.x, .y,
# .z and CASE.bin.
make_package() {
    local case=$1 axis
    shift
    for axis in x y z; do
        head -c "$1" /dev/urandom >"$work/$case.$axis"
        shift
    done
    "$linux/tools/makepackage/makepackage" "$work/$case.bin" "$work/$case.x" "$work/$case.y" \
        "$work/$case.z" >/dev/null
}
# saved_intact CASE DIR: what the simulator programmed is the package's images.
saved_intact() {
    cmp -s "$work/$1.x" "$2/m_x.bin" && cmp -s "$work/$1.y" "$2/m_y.bin" &&
        cmp -s "$work/$1.z" "$2/m_z.bin"
}
# signed FILE: an Authenticode signature with SHA-256 by the run's certificate.
signed() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" 2>&1) &&
        grep -q "^Signature verification: ok" <<<"$report" &&
        grep -q "^Message digest algorithm *: SHA256" <<<"$report"
}

# version_strings EXE: the strings of its version block, KEY=VALUE a line,
# as Explorer reads them.
version_strings() {
    wrestool -x --type=version --raw "$1" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
def node(at):  # one block: length, value length, type, UTF-16 key, value, children
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if kind == 1 and value_length:  # a text, its length in UTF-16 units
        text = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        children_at = value_at + 2 * value_length
    else:
        text, children_at = None, value_at + value_length
    child = (children_at + 3) & ~3
    while child < at + length:
        child = (node(child) + 3) & ~3
    if text is not None:
        print(key + "=" + text)
    return at + length
node(0)
'
}
# has_version EXE DESCRIPTION [INTERNAL_NAME]: the block names the product,
# its version, the company and what the file is.
has_version() {
    local file=$1 description=$2 internal=${3:-$(basename "$1" .exe)} strings want
    strings=$(version_strings "$file")
    for want in "CompanyName=Vantrel" "FileDescription=$description" \
        "FileVersion=$version.0" "InternalName=$internal" \
        "LegalCopyright=© 2026 Vantrel" "OriginalFilename=$(basename "$file")" \
        "ProductName=Vantrel_Tool" "ProductVersion=$version"; do
        grep -qxF -- "$want" <<<"$strings" || { echo "no $want in: $strings"; return 1; }
    done
}

# ---- Windows on the virtual screen ----------------------------------------
title='^Vantrel$'
window=
# find_window PATTERN: a shown window whose title matches, on our own X
# server, within 30 s.
find_window() {
    local i found
    for i in $(seq 300); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$found" ] && break
        sleep 0.1
    done
    echo "$found"
}
# window_up / window_gone: the window, within 30 s.
window_up() {
    window=$(find_window "$title")
    [ -n "$window" ] || return 1
    sleep 1 # its event loop running
}
window_gone() {
    local i
    for i in $(seq 300); do
        [ -z "$(xdotool search --name "$title" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    return 1
}
# click X Y: a left click at a point of the window.
click() {
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.2
    xdotool click 1
}
# Where the window's close button is (its layout is in fixed pixels).
close_button=(888 24)
close_window() {
    click "${close_button[@]}"
    window_gone
}

# ---- What every stage needs -----------------------------------------------
# need_tools: the programs the stages run, and the Linux build's simulator,
# package maker and vantrel-cli (built when missing).
need_tools() {
    bash scripts/deps.sh wine64 xvfb xauth xdotool imagemagick icoutils python3 osslsigncode \
        openssl minisign fonts-dejavu-extra
    if [ ! -x "$linux/sim/gimbal-sim" ] || [ ! -x "$linux/tools/makepackage/makepackage" ] ||
        [ ! -x "$linux/cli/vantrel-cli" ]; then
        BUILD_DIR=$linux bash scripts/build.sh
    fi
}
