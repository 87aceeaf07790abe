#!/usr/bin/env bash
# Builds the Windows release (scripts/windows.sh) and tries it under Wine, in
# a fresh prefix and on a virtual X server, as a Windows user would:
#  1. every test that needs no pseudo-terminal, built for Windows, as CTest
#     runs it (with its environment);
#  2. vantrel-cli.exe from the zip against the Linux gimbal-sim behind COM9,
#     a fresh simulator per case, each compared with the Linux vantrel-cli
#     on the same case; its version, help and a Chinese file name;
#  3. the installer, silently, over an older build, whose own files it
#     removes: the installed vantrel-cli.exe lists the ports; the window started from its Start-menu
#     shortcut keeps its language in a folder the user can write, also across
#     the upgrade, connects to the simulator with its button and is
#     photographed into docs/screenshot-windows.png; while it (or the CLI)
#     runs, installer and uninstaller change nothing; the uninstaller, run
#     in place as its registry entry runs it and run plainly, leaves nothing
#     behind; then the installer's pages and, in Chinese, the uninstaller's,
#     photographed into docs/.
# The release is signed with a throw-away certificate and the signatures
# checked; so is a copy of vantrel-cli.exe, with a time stamp from a local
# RFC 3161 server (scripts/timestamp-server.py), and signing fails, leaving
# the file as it was, when that server never answers or has stopped.
# Uses the Linux build in build/ (or $BUILD_DIR) for gimbal-sim and
# makepackage, and builds it when they are missing. Under Wine, COM reads
# need ../shared/windows/wine/prepare.sh (its README says why): it patches
# copies of the folders, never what is shipped.
# Measured: 4 min from an empty build folder on 2 cores of a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh wine64 xvfb xauth xdotool imagemagick icoutils python3 osslsigncode openssl \
    minisign

linux=$(realpath -m "${BUILD_DIR:-build}")
if [ ! -x "$linux/sim/gimbal-sim" ] || [ ! -x "$linux/tools/makepackage/makepackage" ] ||
    [ ! -x "$linux/cli/vantrel-cli" ]; then
    BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh
fi

# Signed as a release is, with a throw-away self-signed certificate made for
# this run (its password random, so that the logs can be searched for it).
signing=$(mktemp -d)
trap 'rm -rf "$signing"' EXIT
sign_password=$(head -c 18 /dev/urandom | base64)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signing/key.pem" -out "$signing/cert.pem" \
    -days 2 -subj "/CN=Vantrel Tool test signing/O=Vantrel" \
    -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" \
    -out "$signing/test.pfx" -passout fd:3 3<<<"$sign_password"
VANTREL_SIGN_PFX=$signing/test.pfx VANTREL_SIGN_PASSWORD=$sign_password \
    bash scripts/windows.sh --with-tests 2>&1 | tee "$signing/build.log"
build=$(cd "${WINDOWS_BUILD_DIR:-build-windows}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/release/CMakeCache.txt")
name=Vantrel_Tool-$version-win64
shared=${SHARED_DIR:-$root/../shared}
prepare=$shared/windows/wine/prepare.sh

work=$build/wine-test
rm -rf "$work"
mkdir -p "$work"

# ---- Wine: a fresh prefix, its own server, a virtual screen ---------------
export WINEPREFIX=$build/wine-prefix
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
rm -rf "$WINEPREFIX"

sim_pid=
cli_pid=
xvfb_pid=
tsa_pid=
cleanup() {
    if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; fi
    rm -rf "$signing"
    if [ -n "$cli_pid" ]; then
        kill "$cli_pid" 2>/dev/null || true
    fi
    stop_sim
    if [ -n "${sim10_pid:-}" ]; then kill "$sim10_pid" 2>/dev/null || true; fi
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

step() { printf '\n==== %s (at %d s)\n' "$*" "$SECONDS"; }
passed=0
failed=()
pass() {
    passed=$((passed + 1))
    echo "ok    $*"
}
fail() {
    failed+=("$*")
    echo "FAIL  $*"
}
# The name a Windows program knows a Linux path by (drive Z: is /).
winpath() {
    local path=$1
    echo "Z:${path//\//\\}"
}
# check DESCRIPTION COMMAND...: one check, counted.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

step "what the programs and the installer carry"
# signed FILE: an Authenticode signature with SHA-256 by the run's certificate.
signed() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" 2>&1) &&
        grep -q "^Signature verification: ok" <<<"$report" &&
        grep -q "^Message digest algorithm *: SHA256" <<<"$report"
}
for exe in "$name/Vantrel_Tool.exe" "$name/vantrel-cli.exe" "$name-setup.exe"; do
    check "$(basename "$exe"): signed, SHA-256" signed "$build/$exe"
done
# The time-stamp path, offline: a local RFC 3161 server with a throw-away
# certificate of its own, and copies of vantrel-cli.exe signed through
# windows-sign.sh as a release is.
mkdir "$signing/tsa"
python3 scripts/timestamp-server.py "$signing/tsa" >/dev/null 2>"$signing/tsa.log" &
tsa_pid=$!
for _ in $(seq 100); do
    [ -s "$signing/tsa/port" ] || ! kill -0 "$tsa_pid" 2>/dev/null && break
    sleep 0.1
done
[ -s "$signing/tsa/port" ] ||
    { echo "timestamp-server.py did not start: $(cat "$signing/tsa.log")" >&2; exit 1; }
tsa_url=http://127.0.0.1:$(cat "$signing/tsa/port")
# sign_copy NAME URL: a copy of vantrel-cli.exe as NAME, signed with a time
# stamp from URL; what the script said in NAME.out and in the build's log.
# A CI's proxy must not stand between it and the local server; a script that
# hangs fails here, not the whole run.
sign_copy() {
    local status=0
    cp "$build/$name/vantrel-cli.exe" "$signing/$1"
    VANTREL_SIGN_PFX=$signing/test.pfx VANTREL_SIGN_PASSWORD=$sign_password \
        VANTREL_SIGN_TIMESTAMP_URL=$2 no_proxy=127.0.0.1 \
        timeout -k 5 30 bash scripts/windows-sign.sh "$signing/$1" >"$signing/$1.out" 2>&1 ||
        status=$?
    cat "$signing/$1.out" >>"$signing/build.log"
    return $status
}
# stamped FILE: signed by the run's certificate, with a time stamp that the
# local server's certificate, and only that, vouches for.
stamped() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -TSA-CAfile "$signing/tsa/tsa.pem" \
        -in "$1" 2>&1) || { echo "$report"; return 1; }
    local tsa
    tsa=$(sed -n '/^Timestamp verified using:/,/^$/p' <<<"$report")
    grep -E "Timestamp (time|serial|Server)|^Signature verification" <<<"$report"
    echo "$tsa" | grep Subject
    grep -q "^Signature verification: ok" <<<"$report" &&
        grep -q "^Timestamp Server Signature verification: ok" <<<"$report" &&
        [[ $tsa == *"Subject: /CN=Vantrel Tool test time stamps/O=Vantrel"* ]]
}
# unstamped FILE: signed, without a time stamp.
unstamped() {
    local report
    report=$(osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" 2>&1) &&
        grep -q "^Timestamp is not available" <<<"$report"
}
# sign_fails NAME URL WHY: signing a copy as NAME fails and says WHY, and
# leaves the copy as it was, with nothing beside it.
sign_fails() {
    local file=$signing/$1
    if sign_copy "$1" "$2"; then
        echo "signing $1 succeeded"
        return 1
    fi
    grep -qF -- "windows-sign.sh: signing $1 failed" "$file.out" &&
        grep -qF -- "$3" "$file.out" &&
        cmp -s "$file" "$build/$name/vantrel-cli.exe" &&
        [ -z "$(find "$signing" -maxdepth 1 -name "$1.signing.*")" ] ||
        { cat "$file.out"; return 1; }
}
check "vantrel-cli.exe as built, no time-stamp server named: no time stamp" \
    unstamped "$build/$name/vantrel-cli.exe"
check "signed with a time stamp from the local server: signing succeeds" \
    sign_copy stamped.exe "$tsa_url"
check "signed with a time stamp from the local server: verified, the stamp by its certificate" \
    stamped "$signing/stamped.exe"
check "signed with a time stamp from the local server: it answered one query" \
    test "$(grep -c '"POST / HTTP/1\.[01]" 200' "$signing/tsa.log")" -eq 1
VANTREL_SIGN_TIMEOUT=2 check \
    "a time-stamp server that never answers: signing gives up after 2 s, the file as it was" \
    sign_fails silent.exe "$tsa_url/silent" \
    "no answer from the time-stamp server $tsa_url/silent within 2 s"
kill "$tsa_pid" && wait "$tsa_pid" 2>/dev/null || true
tsa_pid=
check "a time-stamp server that has stopped: signing fails, the file as it was" \
    sign_fails stopped.exe "$tsa_url" "Connection refused"
check "the signing password is in none of the build's output" \
    bash -c '! grep -qF -- "$1" "$2"' - "$sign_password" "$signing/build.log"
# icon_sizes EXE: the sizes of its icon, in pixels.
icon_sizes() {
    wrestool -x --type=group_icon -o "$work/icon.ico" "$1" &&
        icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | paste -sd' '
}
has_icon_sizes() { [[ " $(icon_sizes "$1") " == *" 16 24 32 48 "*" 256 "* ]]; }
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
for exe in Vantrel_Tool.exe vantrel-cli.exe; do
    check "$exe: icon of $(icon_sizes "$build/$name/$exe") px" has_icon_sizes "$build/$name/$exe"
done
check "Vantrel_Tool.exe: version $version, Vantrel, what it is" has_version \
    "$build/$name/Vantrel_Tool.exe" "Vantrel Tool: gimbal calibration and firmware upgrade"
check "vantrel-cli.exe: version $version, Vantrel, what it is" has_version \
    "$build/$name/vantrel-cli.exe" \
    "Vantrel Tool for the command line: gimbal calibration and firmware upgrade"
# manifest EXE: its application manifest (resource 1 of type 24).
manifest() { wrestool -x --type=24 --raw "$1" 2>/dev/null; }
# has_manifest EXE: Windows 10 and 11, Common Controls 6, run as the user.
has_manifest() {
    local text want
    text=$(manifest "$1")
    for want in '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
        '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'; do
        grep -qF -- "$want" <<<"$text" || { echo "no $want in: $text"; return 1; }
    done
}
utf8_code_page() { manifest "$1" | grep -qF '>UTF-8</activeCodePage>'; }
for exe in Vantrel_Tool.exe vantrel-cli.exe; do
    check "$exe: its manifest (Windows 10 and 11, Common Controls 6, asInvoker)" has_manifest \
        "$build/$name/$exe"
done
check "vantrel-cli.exe: UTF-8 as its active code page" utf8_code_page "$build/$name/vantrel-cli.exe"
check "Vantrel_Tool.exe: the system's code page" \
    bash -c '! wrestool -x --type=24 --raw "$1" | grep -q activeCodePage' - "$build/$name/Vantrel_Tool.exe"
is_64bit() { x86_64-w64-mingw32-objdump -f "$1" | grep -q 'file format pei-x86-64'; }
check "the installer is a 64-bit program" is_64bit "$build/$name-setup.exe"
check "the installer: version $version, Vantrel, what it is" has_version \
    "$build/$name-setup.exe" "Vantrel Tool $version setup" Vantrel_Tool-setup

step "Wine prefix and X server"
started=$(date +%s)
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
"$wineserver" -w
# Then one server for the whole run: it keeps its start-up out of each
# program's time and its messages out of their output.
"$wineserver" -f -p >"$work/wineserver.log" 2>&1 &
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
# Wine has none of these fonts; the window asks for them.
for font in Arial Calibri Tahoma; do
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
        /d "Liberation Sans" /f >/dev/null
done
echo "prefix $WINEPREFIX, display $DISPLAY, $(($(date +%s) - started)) s"

# ---- The simulated gimbal behind COM9 ------------------------------------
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

# ---- 1. Test programs ------------------------------------------------------
step "test programs built for Windows"
# Every test that CTest knows in the Windows build (those that need a
# pseudo-terminal are not built there), with its environment: Wine hands no
# QT_* variable of Linux to Windows programs, the prefix's own environment
# does. Qt's offscreen platform on Windows reads its fonts from a folder.
mkdir -p "$work/fonts"
for font in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
    /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf; do
    if [ -f "$font" ]; then ln -sf "$font" "$work/fonts/"; fi
done
set_env() { "$wine" reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null </dev/null; }
unset_env() {
    "$wine" reg delete 'HKCU\Environment' /v "$1" /f >/dev/null 2>&1 </dev/null || true
}
set_env QT_QPA_FONTDIR "$(winpath "$work/fonts")"
(cd "$build/release" && ctest --show-only=json-v1) | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    env = [p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"]
    print(test["name"], test["command"][0], ";".join(env[0] if env else []), sep="\t")
' >"$work/tests.tsv"
while IFS=$'\t' read -r test_name exe environment; do
    IFS=';' read -ra settings <<<"$environment"
    for setting in "${settings[@]}"; do set_env "${setting%%=*}" "${setting#*=}"; done
    log=$work/${test_name//[^A-Za-z0-9_.=-]/_}.txt
    code=0
    # Qt Test writes nothing to a redirected standard output under Wine.
    (cd "$build/test-bin" && timeout 300 "$wine" "$(basename "$exe")" -o "$(winpath "$log"),txt" \
        >/dev/null 2>&1 </dev/null) || code=$?
    for setting in "${settings[@]}"; do unset_env "${setting%%=*}"; done
    totals=$(grep '^Totals' "$log" 2>/dev/null || echo "no result")
    if [ "$code" -eq 0 ]; then
        pass "$test_name: $totals"
    else
        fail "$test_name (exit code $code): $totals"
        grep -E '^(FAIL|QFATAL)' -A1 "$log" 2>/dev/null | head -20 || true
    fi
done <"$work/tests.tsv"
unset_env QT_QPA_FONTDIR

# ---- 2. vantrel-cli.exe against the simulated gimbal ----------------------
step "vantrel-cli.exe from the zip against gimbal-sim on COM9"
mkdir -p "$work/zip"
(cd "$work/zip" && 7z x -bd -y "$build/$name.zip" >/dev/null)
app=$work/zip/$name
bash "$prepare" "$app" >/dev/null
"$wine" "$app/fakeport.exe" COM9 "USB Serial Device (COM9)" >/dev/null
# The temporary folders the two programs put their images in.
win_temp=$("$wine" cmd /c 'echo %TEMP%' | tr -d '\r')
win_temp=$("$wine" winepath -u "$win_temp" | tr -d '\r')
linux_temp=$work/linux-temp
mkdir -p "$win_temp" "$linux_temp"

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
temp_clean() {
    [ -z "$(find "$win_temp" "$linux_temp" -mindepth 1 -print -quit)" ]
}

# both CASE SIM_ARGS... -- CLI_ARGS...: the command against a fresh simulator,
# once with the Linux vantrel-cli and once with vantrel-cli.exe; PORT in the
# arguments stands for the port, SAVE for a folder of the run's own. Checks
# that both print the same, end with the same status and put the same
# requests on the wire.
both() {
    local case=$1
    shift
    local sim_args=()
    while [ "$1" != -- ]; do
        sim_args+=("$1")
        shift
    done
    shift
    local linux_args=("$@") win_args=("$@") linux_pty
    start_sim "$case.linux" "${sim_args[@]/SAVE/$work/$case.linux.saved}"
    linux_pty=$pty
    run_cli "$case.linux" env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli" "${linux_args[@]/PORT/$pty}"
    stop_sim
    start_sim "$case.win" "${sim_args[@]/SAVE/$work/$case.win.saved}"
    run_cli "$case.win" "$wine" "$app/vantrel-cli.exe" "${win_args[@]/PORT/COM9}"
    stop_sim
    sed "s|$linux_pty|COM9|g" "$work/$case.linux.err" >"$work/$case.linux.err.com9"
    if cmp -s "$work/$case.linux.out" "$work/$case.win.out" &&
        cmp -s "$work/$case.linux.err.com9" "$work/$case.win.err" &&
        [ "$(code_of "$case.linux")" = "$(code_of "$case.win")" ] &&
        cmp -s "$work/$case.linux.sim" "$work/$case.win.sim"; then
        pass "$case: as on Linux (exit status $(code_of "$case.win"))"
    else
        fail "$case: differs from Linux (exit status $(code_of "$case.linux") on Linux," \
            "$(code_of "$case.win") on Windows)"
        diff "$work/$case.linux.out" "$work/$case.win.out" | head -20 || true
        diff "$work/$case.linux.err.com9" "$work/$case.win.err" | head -20 || true
        diff "$work/$case.linux.sim" "$work/$case.win.sim" | head -20 || true
    fi
}
last_error() { tail -1 "$work/$1.err"; }
contains() { grep -qF -- "$2" "$work/$1"; }

both info-port --serial VT-WIN-0042 --firmware 2.3.49 -- --port PORT info
check "info-port: the identity" contains info-port.win.out "Serial Number:VT-WIN-0042"

both calibrate -- calibrate --port PORT
check "calibrate: completed" contains calibrate.win.out "IMU Calibration Completed"

make_package upgrade 6144 4096 5120
both upgrade --save SAVE -- --port PORT upgrade "$work/upgrade.bin"
check "upgrade: Upgrade Completed" contains upgrade.win.out "Upgrade Completed"
check "upgrade: the gimbal holds the three images byte for byte" \
    saved_intact upgrade "$work/upgrade.win.saved"
check "upgrade: nothing left in the temporary folder" temp_clean

# --trace: the Windows tool's trace holds the same bytes each way as the
# Linux tool's (Wine may cut the reads into other pieces), every line a record.
wire_bytes() { grep -E "^[0-9]+\.[0-9]{6} [$2] " "$work/$1" | cut -d' ' -f3- | tr ' ' '\n'; }
all_records() { ! grep -qvE '^[0-9]+\.[0-9]{6} ([<>] [0-9A-F]{2}( [0-9A-F]{2})*|# .+)$' "$work/$1"; }
make_package trace 1300 516 2052
for os in linux win; do
    start_sim "trace.$os" --fault y:block:2:wrong-ack
    if [ $os = linux ]; then
        run_cli trace.linux env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli" \
            --trace "$work/trace.linux.txt" --port "$pty" upgrade "$work/trace.bin"
    else
        run_cli trace.win "$wine" "$app/vantrel-cli.exe" --trace "$(winpath "$work/trace.win.txt")" \
            --port COM9 upgrade "$(winpath "$work/trace.bin")"
    fi
    stop_sim
done
check "trace: exit status 1" [ "$(code_of trace.win)" = 1 ]
check "trace: every line a record" all_records trace.win.txt
check "trace: the bytes written as on Linux" \
    cmp -s <(wire_bytes trace.linux.txt '>') <(wire_bytes trace.win.txt '>')
check "trace: the bytes read as on Linux" \
    cmp -s <(wire_bytes trace.linux.txt '<') <(wire_bytes trace.win.txt '<')
check "trace: the failure" contains trace.win.txt \
    "# upgrade failed on the y axis at block 2: the bootloader sent a wrong acknowledgement"

both silent --silent -- info --port PORT
check "silent gimbal: exit status 1" [ "$(code_of silent.win)" = 1 ]
check "silent gimbal: says what did not come" contains silent.win.err "did not send its"

both wrong-ack --fault y:block:4:wrong-ack -- upgrade "$work/upgrade.bin" --port PORT
check "failing bootloader step: where and why" \
    contains wrong-ack.win.err "on the y axis at block 4: the bootloader sent a wrong acknowledgement"
check "failing bootloader step: nothing left in the temporary folder" temp_clean

both dropped --fault z:block:2:drop -- upgrade "$work/upgrade.bin" --port PORT
check "dropped link: reported" contains dropped.win.err "link to the gimbal on COM9 was lost"
check "dropped link: nothing left in the temporary folders" temp_clean

# A package signed on Linux by minisign: vantrel-cli.exe verifies it, names
# the signer as the Linux tool does and flashes it; a tampered copy, with the
# same signature, is refused before any byte.
minisign -G -W -p "$work/vendor.pub" -s "$work/vendor.key" >/dev/null
vendor_id=$(head -1 "$work/vendor.pub" | awk '{print $NF}')
make_package signed 6144 4096 5120
minisign -S -s "$work/vendor.key" -m "$work/signed.bin" -t "Vantrel gimbal firmware 1.3.00" >/dev/null
both signed --save SAVE -- --port PORT --trusted-key "$work/vendor.pub" upgrade "$work/signed.bin"
check "signed: names the signer" \
    contains signed.win.out "Signed by key $vendor_id: Vantrel gimbal firmware 1.3.00"
check "signed: the gimbal holds the three images byte for byte" \
    saved_intact signed "$work/signed.win.saved"
cp "$work/signed.bin" "$work/tampered.bin"
cp "$work/signed.bin.minisig" "$work/tampered.bin.minisig"
printf '\xA5' | dd of="$work/tampered.bin" bs=1 seek=5000 conv=notrunc status=none
both tampered --save SAVE -- --port PORT --trusted-key "$work/vendor.pub" upgrade "$work/tampered.bin"
check "tampered: exit status 2" [ "$(code_of tampered.win)" = 2 ]
check "tampered: says the signature does not match" contains tampered.win.err \
    "its signature $work/tampered.bin.minisig by key $vendor_id does not match the package's bytes."
check "tampered: not one request" [ ! -s "$work/tampered.win.sim" ]
# Windows only: a key in %ProgramData%\Vantrel_Tool\trusted-keys is trusted, and
# a require-signature file there refuses an unsigned package.
program_data=$("$wine" cmd /c 'echo %ProgramData%' | tr -d '\r')
program_data=$("$wine" winepath -u "$program_data" | tr -d '\r')
station=$program_data/Vantrel_Tool
mkdir -p "$station/trusted-keys"
cp "$work/vendor.pub" "$station/trusted-keys/"
start_sim machine-key --save "$work/machine-key.saved"
run_cli machine-key "$wine" "$app/vantrel-cli.exe" --port COM9 upgrade "$(winpath "$work/signed.bin")"
stop_sim
check "machine-wide key: upgraded, the signer named" contains machine-key.out "Signed by key $vendor_id"
touch "$station/require-signature"
start_sim locked
run_cli locked "$wine" "$app/vantrel-cli.exe" --port COM9 upgrade "$(winpath "$work/upgrade.bin")"
stop_sim
rm -rf "$station"
check "require-signature: an unsigned package refused (exit status 2)" [ "$(code_of locked)" = 2 ]
check "require-signature: says why" contains locked.err "and a signature is required."
check "require-signature: not one request" [ ! -s "$work/locked.sim" ]

# Windows only: the port list and the port found by its description.
start_sim ports
run_cli ports "$wine" "$app/vantrel-cli.exe" ports
stop_sim
check "ports: COM9 listed as a gimbal" grep -qE '^COM9 +USB Serial Device \(COM9\) +gimbal$' \
    "$work/ports.out"
start_sim info-found --serial VT-WIN-0043
run_cli info-found "$wine" "$app/vantrel-cli.exe" info
stop_sim
check "info without --port: takes COM9" contains info-found.err "Using COM9 (USB Serial Device (COM9))."
check "info without --port: the identity" contains info-found.out "Serial Number:VT-WIN-0043"

# A Windows system message ends with a period of its own.
run_cli missing "$wine" "$app/vantrel-cli.exe" info --port COM5
echo "missing port: $(last_error missing)"
check "missing port: exit status 2" [ "$(code_of missing)" = 2 ]
check "missing port: one sentence, one period" \
    grep -qxE 'Cannot open the port COM5: [^.].*[^.]\.' "$work/missing.err"

run_cli version "$wine" "$app/vantrel-cli.exe" --version
check "--version: vantrel-cli $version, exit status 0" \
    [ "$(cat "$work/version.out")/$(code_of version)" = "vantrel-cli $version/0" ]
run_cli help "$wine" "$app/vantrel-cli.exe" --help
# No single quotes around an argument: cmd keeps them.
windows_help() {
    contains help.out "a name such as COM3" &&
        contains help.out 'upgrade "C:\Firmware\gimbal 1.2.bin"' &&
        contains help.out "set QT_LOGGING_RULES=vantrel.*.debug=true" &&
        ! grep -qE "ttyACM|/dev/|='| '[^ ]" "$work/help.out"
}
check "--help: COM port names, cmd and PowerShell quoting" windows_help
# As Windows programs take them.
for option in '/?' '-?'; do
    run_cli help-option "$wine" "$app/vantrel-cli.exe" "$option"
    check "$option: the help, exit status 0" \
        bash -c 'cmp -s "$1/help.out" "$1/help-option.out" && [ "$2" = 0 ]' - "$work" \
        "$(code_of help-option)"
done

# A Chinese file name, through a pipe: the message names it whole, in UTF-8
# (Windows' code page here is 1252, which has no Chinese). Wine takes the
# argument in the locale's encoding.
chinese_dir=$work/固件
mkdir -p "$chinese_dir"
printf 'xx' >"$chinese_dir/云台 1.2.bin"
chinese_package=$(winpath "$chinese_dir/云台 1.2.bin")
# With pipefail, the pipe's status is the program's.
chinese_code=0
LC_ALL=C.UTF-8 "$wine" "$app/vantrel-cli.exe" upgrade "$chinese_package" --port COM9 2>&1 \
    >/dev/null </dev/null | cat >"$work/chinese.err" || chinese_code=$?
echo "Chinese file name: $(head -1 "$work/chinese.err")"
check "a Chinese file name: exit status 2 ($chinese_code)" [ "$chinese_code" = 2 ]
check "a Chinese file name: read, and named whole in UTF-8 through a pipe" \
    grep -qF "Cannot use $chinese_package: the file ends" "$work/chinese.err"
# On a console the text goes through WriteConsoleW. Wine makes a console of a
# terminal (here a pseudo-terminal by script) and shows it in UTF-8 there;
# bytes written to it instead would be read in the console's code page, 437.
LC_ALL=C.UTF-8 script -qec "$(printf '%q ' "$wine" "$app/vantrel-cli.exe" upgrade \
    "$chinese_package" --port COM9)" "$work/chinese-console.txt" >/dev/null 2>&1 </dev/null || true
# The console breaks its lines at 80 columns.
on_console() { tr -d '\r\n' <"$work/chinese-console.txt" | grep -qF "$1"; }
check "a Chinese file name: named whole on a console" \
    on_console "Cannot use $chinese_package: the file ends"

# Ctrl+C during an upgrade: the first warns and the upgrade goes on, the
# second stops it, and it cleans up before it ends. Paced at the gimbal's
# baud rate, the upgrade takes seconds.
make_package slow 16384 16384 16384
# interrupt CASE TIMES PORT PROGRAM...: TIMES SIGINTs once the upgrade is
# under way.
interrupt() {
    local case=$1 times=$2 port=$3 i
    shift 3
    # The simulator dates a request when it reads it; a stall of its thread on
    # a loaded machine, paced as it is, could make a sync look early to its
    # bootloader start-up (the upgrade case above keeps that check).
    start_sim "$case" --pacing 115200 --startup-ms 0 --save "$work/$case.saved"
    start_cli "$case" "$@" upgrade "$work/slow.bin" --port "${port/PTY/$pty}"
    for _ in $(seq 200); do
        grep -qE 'Upgrade: [1-9]' "$work/$case.out" 2>/dev/null && break
        sleep 0.05
    done
    for i in $(seq "$times"); do
        kill -INT "$cli_pid" 2>/dev/null || true
        sleep 0.5
    done
    end_cli "$case"
    stop_sim
}
warning="An upgrade is running; stopping it now can leave an axis without firmware."
for times in 1 2; do
    interrupt ctrl-c-$times.linux $times PTY env TMPDIR="$linux_temp" "$linux/cli/vantrel-cli"
    interrupt ctrl-c-$times.win $times COM9 "$wine" "$app/vantrel-cli.exe"
done
went_on() { [ "$(code_of "$1")" = 0 ] && saved_intact slow "$work/$1.saved"; }
stopped() {
    [ "$(code_of "$1")" = "$2" ] && ! contains "$1.out" "Upgrade Completed" &&
        contains "$1.err" "The upgrade was stopped on the"
}
for system in linux win; do
    check "one Ctrl+C ($system): warns" contains ctrl-c-1.$system.err "$warning"
    check "one Ctrl+C ($system): the upgrade completes, the images intact" went_on ctrl-c-1.$system
done
# POSIX: 128 plus SIGINT. Windows: STATUS_CONTROL_C_EXIT, of which a Linux
# parent of Wine sees the low byte.
check "two Ctrl+C (linux): stopped, exit status 130" stopped ctrl-c-2.linux 130
check "two Ctrl+C (win): stopped, exit status 0xC000013A" stopped ctrl-c-2.win $((0x3A))
check "two Ctrl+C: the images removed" temp_clean

# ---- The window --------------------------------------------------------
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
# Where the window's controls are (its layout is in fixed pixels); the
# combo box's list opens below it.
connect_button=(400 25)
close_button=(888 24)
language_box=(710 25)
english_item=(700 80)
close_window() {
    click "${close_button[@]}"
    window_gone
}

step "the DLLs the programs load"
# Every DLL of the folder is loaded by the programs, and nothing they load is
# missing from it.
start_sim loaddll
(cd "$work" && WINEDEBUG=+loaddll "$wine" "$app/vantrel-cli.exe" info --port COM9 \
    >/dev/null 2>"$work/loaddll-cli.log")
(cd "$work" && WINEDEBUG=+loaddll "$wine" "$app/Vantrel_Tool.exe" 2>"$work/loaddll-window.log" &)
if window_up; then
    close_window || true
fi
stop_sim
loaded=$(cat "$work"/loaddll-*.log | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' |
    sed 's/\\\\/\\/g' | { grep -iF "$(winpath "$app")\\" || true; } | sed 's/.*\\//' |
    tr 'A-Z' 'a-z' | { grep -v '\.exe$' || true; } | sort -u)
shipped=$(cd "$app" && find . -iname '*.dll' | sed 's|.*/||' | tr 'A-Z' 'a-z' |
    grep -vx kqspshim.dll | sort -u)
echo "loaded from the folder: $(echo $loaded)"
# The patched serial DLL loads the shim in place of KERNEL32.
check "every DLL in the folder is loaded, and nothing else of the folder" \
    [ "$(echo "$loaded" | grep -vx kqspshim.dll)" = "$shipped" ]

# ---- 3. The installer ------------------------------------------------------
step "installer"
user_dir=$WINEPREFIX/drive_c/users/$(id -un)
inst_dir=$user_dir/AppData/Local/Programs/Vantrel_Tool
settings_dir=$user_dir/AppData/Roaming/Vantrel_Tool
shortcut='C:\users\'$(id -un)'\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Vantrel_Tool.lnk'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel_Tool'
# Everything of the prefix a user's install can touch, but Wine's own files.
snapshot() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | sort)
}
# The traces the zip's vantrel-cli kept above: the uninstaller removes those
# of the installed programs.
rm -rf "$user_dir/AppData/Local/vantrel-cli/traces"
rmdir "$user_dir/AppData/Local/vantrel-cli" 2>/dev/null || true
snapshot >"$work/before-install.files"
# reg_value KEY NAME: a value of the registry as reg query shows it.
reg_value() {
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# reg_default KEY: the key's default value.
reg_default() {
    "$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'
}
listed_once() {
    "$wine" uninstaller --list >"$work/programs.txt" 2>/dev/null || true
    [ "$(grep -c '^Vantrel_Tool|' "$work/programs.txt")" = 1 ]
}

# An older build first: the same script and files under version 0.9.0, its
# window a file of its own, and a plugin of its own in a folder of its own,
# which the newer build must remove. Its list of files also names a path
# outside the folder, which no installer may follow.
mkdir -p "$work/older"
cp "$app/Vantrel_Tool.exe" "$work/older/Vantrel_Tool.exe"
printf 'older build' >>"$work/older/Vantrel_Tool.exe"
printf 'a plugin only the older build ships' >"$work/older/qold.dll"
sed -e "s|\"$build/$name/Vantrel_Tool.exe\"|\"$work/older/Vantrel_Tool.exe\"|" \
    -e "/^!macro InstallFiles/a\\    SetOutPath \"\$INSTDIR\\\\oldplugins\"\n    File \"$work/older/qold.dll\"" \
    -e '/^!macro WriteFileList/a\    FileWrite ${HANDLE} "oldplugins\\qold.dll$\\r$\\n"\n    FileWrite ${HANDLE} "..\\outside.txt$\\r$\\n"' \
    "$build/installer-files.nsh" >"$work/older/files.nsh"
sed -e 's/^!define VERSION .*/!define VERSION "0.9.0"/' \
    -e 's/^!define FILE_VERSION .*/!define FILE_VERSION "0.9.0.0"/' \
    "$build/release/product.nsh" >"$work/older/product.nsh"
# Packed quickly: this one is never shipped.
makensis -V1 -INPUTCHARSET UTF8 -DCOMPRESSOR=zlib -DPRODUCT_NSH="$work/older/product.nsh" \
    -DICON="$root/resources/vantrel-windows.ico" -DFILES="$work/older/files.nsh" \
    -DOUT_FILE="$work/older/setup.exe" "$root/packaging/windows/installer.nsi"
code=0
timeout 120 "$wine" "$work/older/setup.exe" /S >"$work/install-older.log" 2>&1 || code=$?
check "older build: silent install, exit status 0 ($code)" [ "$code" = 0 ]
check "older build: installed as 0.9.0" [ "$(reg_value "$uninstall_key" DisplayVersion)" = 0.9.0 ]
check "older build: its own plugin installed" [ -f "$inst_dir/oldplugins/qold.dll" ]
# A file of the user's in the folder, and the one outside it that the older
# list names.
printf 'mine' >"$inst_dir/notes.txt"
printf 'not the installer'"'"'s' >"$inst_dir/../outside.txt"

step "the installed window"
start_sim window-language
"$wine" start "$shortcut"
check "the shortcut starts the window" window_up
# English, chosen in the combo box, must be kept in the folder the shortcut
# starts the program in.
choose_english() {
    click "${language_box[@]}"
    sleep 0.5
    click "${english_item[@]}"
    sleep 1
    # Qt writes the file with Windows line ends there.
    tr -d '\r' <"$settings_dir/languageConfig.ini" 2>/dev/null | grep -qx "language=English"
}
check "the language choice is written to %APPDATA%\\Vantrel_Tool\\languageConfig.ini" \
    choose_english
check "the close button closes the window" close_window
stop_sim

step "installing over the older build"
code=0
timeout 120 "$wine" "$build/$name-setup.exe" /S >"$work/install.log" 2>&1 || code=$?
check "silent install: exit status 0 ($code)" [ "$code" = 0 ]
(cd "$app" && find . -type f ! -name KQSPSHIM.dll ! -name fakeport.exe | sort) >"$work/zip.files"
(cd "$inst_dir" && find . -type f ! -name uninstall.exe ! -name installed-files.txt ! -name notes.txt |
    sort) >"$work/installed.files" || true
check "installed: the files of the zip, nothing of the older build's own" \
    cmp -s "$work/zip.files" "$work/installed.files"
check "installed: the older build's plugin folder removed" [ ! -e "$inst_dir/oldplugins" ]
check "installed: the user's file in the folder kept" [ -f "$inst_dir/notes.txt" ]
check "installed: a listed path outside the folder left alone" [ -f "$inst_dir/../outside.txt" ]
rm -f "$inst_dir/notes.txt" "$inst_dir/../outside.txt"
listed_files() { tr -d '\r' <"$inst_dir/installed-files.txt" | tr '\\' / | sed 's|^|./|' | sort; }
check "installed: its list of files names the zip's" cmp -s "$work/zip.files" <(listed_files)
check "installed: the older window replaced by this one" \
    cmp -s "$app/Vantrel_Tool.exe" "$inst_dir/Vantrel_Tool.exe"
check "installed: the uninstaller, signed" signed "$inst_dir/uninstall.exe"
check "installed: the Start-menu shortcut" [ -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vantrel_Tool.lnk" ]
check "installed: once in the list of installed programs" listed_once
check "installed: the publisher, Vantrel" [ "$(reg_value "$uninstall_key" Publisher)" = Vantrel ]
check "installed: version $version" [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ]
inst_win='C:\users\'$(id -un)'\AppData\Local\Programs\Vantrel_Tool'
check "installed: the silent uninstall registered to run in place" \
    [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$inst_win\\uninstall.exe\" /S _?=$inst_win" ]
classes='HKCU\Software\Classes'
check "installed: Open with for .bin (OpenWithProgids), not its default program" \
    bash -c '"$1" reg query "$2\.bin\OpenWithProgids" /v Vantrel_Tool.FirmwarePackage >/dev/null 2>&1 &&
        ! "$1" reg query "$2\.bin" /ve 2>/dev/null | grep -q Vantrel' - "$wine" "$classes"
check "installed: Open with starts the window with the file" \
    [ "$(reg_default "$classes\Vantrel_Tool.FirmwarePackage\shell\open\command")" = "\"$inst_win\\Vantrel_Tool.exe\" \"%1\"" ]
check "installed: the language choice kept" \
    grep -qx "language=English" <(tr -d '\r' <"$settings_dir/languageConfig.ini")

run_cli installed-ports "$wine" "$inst_dir/vantrel-cli.exe" ports
check "installed vantrel-cli.exe ports: COM9 listed as a gimbal" \
    grep -qE '^COM9 +USB Serial Device \(COM9\) +gimbal$' "$work/installed-ports.out"

# Reading COM9 under Wine needs the patched serial DLL; the original goes
# back before the uninstaller runs.
cp "$inst_dir/Qt5SerialPort.dll" "$work/Qt5SerialPort.installed.dll"
bash "$prepare" "$inst_dir" >/dev/null

start_sim window-connect --serial VT2026W0000042 --firmware 1.2.05
"$wine" start "$shortcut"
check "the shortcut starts the window again" window_up
click "${connect_button[@]}"
identity_sent() { [ "$(grep -c '^identity' "$work/window-connect.sim")" -ge 3 ]; }
for _ in $(seq 100); do
    identity_sent && break
    sleep 0.1
done
check "the connection button asks the simulated gimbal for its identity" identity_sent
sleep 1
shot=$root/docs/screenshot-windows.png
mkdir -p "$root/docs"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
# The pill's dot is blue once connected and grey before.
dot=$(convert "$shot" -format '%[fx:int(255*p{397,25}.b)] %[fx:int(255*p{397,25}.r)]' info:)
echo "screenshot: docs/screenshot-windows.png (pill dot blue, red: $dot)"
check "the window shows itself connected" [ "${dot% *}" -gt $((${dot#* } + 60)) ]

step "installing and uninstalling while a program of the folder runs"
# "Vantrel_Tool 1.0.0 Setup", in Chinese "Vantrel_Tool 1.0.0 安装".
installer_title="Vantrel_Tool $version "
dialog=
# dialog_up TITLE: an installer's window or message box whose title begins
# so, within 30 s, in $dialog.
dialog_up() {
    dialog=$(find_window "^$1")
    [ -n "$dialog" ]
}
# shoot FILE: the dialog, once painted, into docs/FILE.
shoot() {
    [ -n "$dialog" ] || return 0
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$root/docs/$1"
    echo "screenshot: docs/$1"
}
# The installed folder (every file and its bytes) and the installed-programs
# entry: what a refused run must leave as it was.
install_state() {
    (cd "$inst_dir" && find . -type f -print0 | sort -z | xargs -0 md5sum)
    reg_value "$uninstall_key" DisplayVersion
}
# uninstall_by_stub LOG: uninstall.exe /S as users run it. It copies itself
# to %TEMP%\~nsuN.tmp\Un.exe, starts the copy, which does the work, and ends
# at once (its exit status in $stub_code); this returns once a copy was made
# and none runs any more.
uninstall_by_stub() {
    local since=$work/uninstall-started
    touch "$since"
    stub_code=0
    timeout 120 "$wine" "$inst_dir/uninstall.exe" /S >>"$1" 2>&1 || stub_code=$?
    # The copy keeps the uninstaller's date; its folder is new.
    [ -n "$(find "$win_temp" -maxdepth 1 -name '~nsu*.tmp' -newer "$since")" ] || return 1
    copy_ended
}
# copy_ended: no copy of the uninstaller runs any more, within 30 s.
copy_ended() {
    for _ in $(seq 300); do
        pgrep -u "$(id -u)" -f '~nsu[^ ]*\.tmp.Un[^ ]*\.exe' >/dev/null || return 0
        sleep 0.1
    done
    return 1
}
# refused CASE PROGRAM...: run silently while something of the folder runs,
# the program ends with exit status 3 and changes nothing.
refused() {
    local case=$1 code=0
    shift
    install_state >"$work/$case.before"
    timeout 120 "$wine" "$@" >"$work/$case.log" 2>&1 || code=$?
    install_state >"$work/$case.after"
    check "$case: refused with exit status 3 ($code)" [ "$code" = 3 ]
    check "$case: nothing changed" cmp -s "$work/$case.before" "$work/$case.after"
}
refused "silent install while the window runs" "$build/$name-setup.exe" /S
# As its QuietUninstallString runs it.
refused "silent uninstall in place while the window runs" "$inst_dir/uninstall.exe" /S "_?=$inst_win"
# The uninstaller started as users do hands its work to a copy of itself and
# ends at once (its exit status is 0); the copy refuses.
install_state >"$work/uninstall-running.before"
check "silent uninstall while the window runs: its copy runs and ends" \
    uninstall_by_stub "$work/uninstall-running.log"
install_state >"$work/uninstall-running.after"
check "silent uninstall while the window runs: nothing changed" \
    cmp -s "$work/uninstall-running.before" "$work/uninstall-running.after"
# Run by hand, the installer asks to close the window, here in Chinese (Wine
# takes the system's language from the locale); Cancel leaves everything as
# it was.
install_state >"$work/install-asked.before"
code=0
# Its dialog font, Tahoma here, from one with Chinese glyphs for this run.
set_dialog_font() {
    local font
    for font in Tahoma SimSun "MS Shell Dlg" "MS Shell Dlg 2"; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ \
            /d "$1" /f >/dev/null
    done
}
set_dialog_font "WenQuanYi Micro Hei"
LC_ALL=zh_CN.UTF-8 "$wine" "$build/$name-setup.exe" >"$work/install-asked.log" 2>&1 &
installer_pid=$!
check "install while the window runs: asks to close it" dialog_up "$installer_title"
shoot installer-running.png
# Its Cancel button, right of the middle of its row.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH / 2 + 30)) $((HEIGHT - 20)) click 1
end_installer() {
    local i
    for i in $(seq 300); do
        kill -0 "$installer_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$installer_pid" 2>/dev/null; then
        kill "$installer_pid" 2>/dev/null || true
    fi
    wait "$installer_pid"
}
end_installer || code=$?
install_state >"$work/install-asked.after"
check "install while the window runs: Cancel ends it with exit status 3 ($code)" [ "$code" = 3 ]
check "install while the window runs: Cancel changed nothing" \
    cmp -s "$work/install-asked.before" "$work/install-asked.after"
# another_dialog: an installer window other than $asked, within 10 s.
another_dialog() {
    local i
    for i in $(seq 100); do
        dialog=$(xdotool search --onlyvisible --name "^$installer_title" 2>/dev/null |
            grep -vx "$asked" | head -1 || true)
        [ -n "$dialog" ] && return 0
        sleep 0.1
    done
    return 1
}
# Asked again, the window closed, Retry goes on to the welcome page, in
# Chinese; leaving there (Cancel, then Yes) changes nothing either.
LC_ALL=zh_CN.UTF-8 "$wine" "$build/$name-setup.exe" >>"$work/install-asked.log" 2>&1 &
installer_pid=$!
dialog_up "$installer_title"
asked=$dialog
check "the window closes" close_window
stop_sim
eval "$(xdotool getwindowgeometry --shell "$asked")"
xdotool mousemove --window "$asked" $((WIDTH / 2 - 30)) $((HEIGHT - 20)) click 1
check "install, the window closed: Retry shows the welcome page" another_dialog
shoot installer-welcome-zh.png
if [ -n "$dialog" ]; then
    # Cancel, at the right of the bottom row (the page is larger in Chinese).
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH - 60)) $((HEIGHT - 21)) click 1
    asked=$dialog
    # Asked whether to quit: Yes, left of the middle.
    if another_dialog; then
        eval "$(xdotool getwindowgeometry --shell "$dialog")"
        xdotool mousemove --window "$dialog" $((WIDTH / 2 - 30)) $((HEIGHT - 20)) click 1
    fi
fi
code=0
end_installer || code=$?
set_dialog_font "Liberation Sans"
install_state >"$work/install-left.after"
check "install left on its welcome page: exit status $code, nothing changed" \
    cmp -s "$work/install-asked.before" "$work/install-left.after"
# vantrel-cli.exe holds no mutex; Windows keeps its file from being written
# while it runs. A silent gimbal keeps it running for three 2-s waits.
start_sim cli-running --silent
start_cli cli-running "$wine" "$inst_dir/vantrel-cli.exe" info --port COM9
for _ in $(seq 100); do
    grep -q '^identity' "$work/cli-running.sim" && break
    sleep 0.05
done
refused "silent install while vantrel-cli runs" "$build/$name-setup.exe" /S
kill "$cli_pid" 2>/dev/null || true
end_cli cli-running
stop_sim

step "uninstall"
rm -f "$inst_dir/KQSPSHIM.dll" "$inst_dir/fakeport.exe"
cp "$work/Qt5SerialPort.installed.dll" "$inst_dir/Qt5SerialPort.dll"
# In place, as its QuietUninstallString runs it: it waits, and once it has
# ended a copy of it in the temporary folder removes it and the folder (the
# copy goes at Windows' next start, with those of the refused runs).
code=0
timeout 120 "$wine" "$inst_dir/uninstall.exe" /S "_?=$inst_win" >"$work/uninstall.log" 2>&1 || code=$?
check "silent uninstall in place: exit status 0 ($code)" [ "$code" = 0 ]
folder_gone() {
    for _ in $(seq 100); do
        [ -e "$inst_dir" ] || return 0
        sleep 0.1
    done
    return 1
}
check "silent uninstall in place: its folder gone within 10 s" folder_gone
# nothing_left CASE: after a restart of Windows, drive C: as before the
# first install.
nothing_left() {
    "$wine" wineboot -r >>"$work/wineboot.log" 2>&1
    snapshot >"$work/$1.files"
    diff "$work/before-install.files" "$work/$1.files"
}
check "uninstalled: nothing left of it on drive C: (after a restart)" nothing_left after-uninstall
no_key_left() {
    ! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Vantrel_Tool' >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Classes\Vantrel_Tool.FirmwarePackage' >/dev/null 2>&1 &&
        ! "$wine" reg query 'HKCU\Software\Classes\.bin\OpenWithProgids' \
            /v Vantrel_Tool.FirmwarePackage >/dev/null 2>&1
}
check "uninstalled: no registry key left" no_key_left
not_listed() {
    "$wine" uninstaller --list >"$work/programs-after.txt" 2>/dev/null || true
    ! grep -q '^Vantrel_Tool|' "$work/programs-after.txt"
}
check "uninstalled: gone from the list of installed programs" not_listed

step "the installer's pages"
# Run by hand: the welcome, licence, folder and finish pages with the product's own
# pictures, photographed into docs/; Finish starts the window.
"$wine" "$build/$name-setup.exe" >"$work/install-pages.log" 2>&1 &
installer_pid=$!
# The Next, Install and Finish buttons (NSIS's pages at 96 DPI, no frame).
next_button=(350 312)
check "the installer shows its welcome page" dialog_up "$installer_title"
shoot installer-welcome.png
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
shoot installer-licence.png
# I Agree, where Next is.
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
shoot installer-folder.png
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
finished() { [ -f "$inst_dir/uninstall.exe" ] && [ -n "$(reg_value "$uninstall_key" DisplayVersion)" ]; }
for _ in $(seq 300); do
    finished && break
    sleep 0.1
done
check "the installer installs" finished
shoot installer-finish.png
xdotool mousemove --window "$dialog" "${next_button[@]}" click 1
code=0
end_installer || code=$?
check "the installer ends with exit status 0 ($code)" [ "$code" = 0 ]
check "its finish page starts the window" window_up
check "that window closes" close_window

step "the uninstaller run by hand"
# As the list of installed programs starts it, here in Chinese: its copy
# asks to confirm, removes everything and waits on its Close button.
set_dialog_font "WenQuanYi Micro Hei"
LC_ALL=zh_CN.UTF-8 "$wine" "$inst_dir/uninstall.exe" >"$work/uninstall-pages.log" 2>&1
check "the uninstaller asks to confirm, in Chinese" dialog_up "$installer_title"
shoot uninstaller-confirm-zh.png
# press_default: Enter, on the default button of the dialog (Uninstall, Close).
press_default() {
    [ -n "$dialog" ] || return 0
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers Return
}
press_default
check "uninstalled by hand: its folder gone within 10 s" folder_gone
shoot uninstaller-done-zh.png
press_default
check "uninstalled by hand: Close ends it" copy_ended
set_dialog_font "Liberation Sans"
check "uninstalled by hand: nothing left of it on drive C: (after a restart)" \
    nothing_left after-uninstall-pages
check "uninstalled by hand: no registry key left" no_key_left

# Silently as a user may type it, without "_?=": its copy does the work.
code=0
timeout 120 "$wine" "$build/$name-setup.exe" /S >"$work/install-again.log" 2>&1 || code=$?
check "installed again, silently: exit status 0 ($code)" [ "$code" = 0 ]
check "silent uninstall: its copy runs and ends" uninstall_by_stub "$work/uninstall-stub.log"
check "silent uninstall: exit status 0 ($stub_code)" [ "$stub_code" = 0 ]
check "uninstalled by its copy: nothing left of it on drive C: (after a restart)" \
    nothing_left after-uninstall-stub
check "uninstalled by its copy: no registry key left" no_key_left

# ---- Several gimbals at once ----------------------------------------------
# Last, as COM10 stays registered: --all takes both gimbal ports, upgrades
# them together and records each.
step "vantrel-cli.exe --all on COM9 and COM10"
"$wine" "$app/fakeport.exe" COM10 "USB Serial Device (COM10)" >/dev/null
"$linux/sim/gimbal-sim" --serial VT-WIN-ALL10 --firmware-after 1.3.00 \
    --save "$work/all-10.saved" >"$work/all-10.pty" 2>"$work/all-10.sim" &
sim10_pid=$!
start_sim all-9 --serial VT-WIN-ALL9 --firmware-after 1.3.00 --save "$work/all-9.saved"
for _ in $(seq 100); do [ -s "$work/all-10.pty" ] && break; sleep 0.05; done
ln -sfn "$(head -1 "$work/all-10.pty")" "$WINEPREFIX/dosdevices/com10"
run_cli all "$wine" "$app/vantrel-cli.exe" upgrade "$(winpath "$work/upgrade.bin")" --all \
    --report "$(winpath "$work/all.jsonl")"
stop_sim
kill "$sim10_pid" 2>/dev/null || true
wait "$sim10_pid" 2>/dev/null || true
sim10_pid=
check "--all: exit status 0 ($(code_of all))" [ "$(code_of all)" = 0 ]
check "--all: the summary counts both" grep -qx '2 ok, 0 failed' "$work/all.out"
for port in 9 10; do
    check "--all: COM$port holds the three images byte for byte" \
        saved_intact upgrade "$work/all-$port.saved"
    check "--all: COM$port's record, firmware before and after" grep -q \
        "\"port\":\"COM$port\".*\"serial\":\"VT-WIN-ALL$port\".*\"firmware_before\":\"1.2.05\",\"firmware_after\":\"1.3.00\",\"result\":\"ok\"" \
        "$work/all.jsonl"
done
check "--all: nothing left in the temporary folder" temp_clean

step "Windows under Wine: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
echo "Windows: $passed passed, 0 failed"
