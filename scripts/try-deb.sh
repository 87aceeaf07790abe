#!/usr/bin/env bash
# Tries the Debian package as a user would, on this machine (root or sudo):
# installs it with apt, starts the installed window from its menu entry under
# a virtual X server and checks that it comes up and stays up, runs the
# installed vantrel-cli, then purges the package and checks that none of its
# files is left.
#   scripts/try-deb.sh [build-deb/vantrel-tool_VERSION_ARCH.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh package

deb=${1:-}
if [ -z "$deb" ]; then
    debs=("${BUILD_DIR:-build-deb}"/vantrel-tool_*.deb)
    deb=${debs[0]}
fi
[ -f "$deb" ] || { echo "No package at $deb: run scripts/package-deb.sh first" >&2; exit 2; }
deb=$(realpath "$deb")

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
APP_ID=com.vantrel.VantrelTool
# How long the window has to appear, and how long it must then stay up.
WINDOW_TIMEOUT_S=20
STAY_UP_S=3

work=$(mktemp -d)
app_pid=""
xvfb_pid=""
installed=0
# A failed try leaves neither processes nor the package behind.
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    if [ "$installed" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q vantrel-tool >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

echo "== install $deb"
if dpkg-query -W -f='${Status}' vantrel-tool 2>/dev/null | grep -q "install ok installed"; then
    fail "vantrel-tool is installed already; purge it first"
fi
installed=1
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' vantrel-tool
dpkg -L vantrel-tool >"$work/files"

echo "== what the package recommends, installed with it"
# apt passes over a recommended name it does not know: a misspelt one would
# leave, say, Qt's file dialog English in the Chinese window without a word.
recommends=$(dpkg-deb -f "$deb" Recommends | tr -d ' ' | tr ',' ' ')
for name in $recommends; do
    dpkg-query -W -f='${Package} ${Version} ${Status}\n' "$name" 2>/dev/null |
        grep "install ok installed" || fail "recommended $name is not installed"
done

echo "== vantrel-cli on the path"
cli=$(command -v vantrel-cli) || fail "vantrel-cli is not on the path"
[ "$cli" = /usr/bin/vantrel-cli ] || fail "vantrel-cli found at $cli, not /usr/bin"
vantrel-cli ports || fail "vantrel-cli ports exited with $?"

echo "== menu entry"
desktop=/usr/share/applications/$APP_ID.desktop
[ -f "$desktop" ] || fail "no menu entry $desktop"
grep -qx 'Name=Vantrel Tool' "$desktop" || fail "the menu entry's name is not Vantrel Tool"
icon=$(sed -n 's/^Icon=//p' "$desktop")
icons=$(find /usr/share/icons/hicolor -path "*/apps/$icon.png" | sort -V)
[ -n "$icons" ] || fail "the icon $icon is not in the hicolor theme"
echo "$icons"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
command -v "${exec_line%% *}" >/dev/null || fail "the menu entry's program $exec_line is not on the path"

echo "== the window, started as the menu entry says"
# A screen of 96 DPI, as a desktop at 100 % reports; Xvfb's own 100 DPI
# would scale the window by 100/96.
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
# The window keeps its language file in the folder it starts in.
mkdir "$work/home"
(cd "$work/home" && HOME=$work/home exec $exec_line) >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout "$WINDOW_TIMEOUT_S" xdotool search --sync --onlyvisible --class Vantrel_Tool |
    head -n1) || true
[ -n "$window" ] || fail "no window within $WINDOW_TIMEOUT_S s: $(cat "$work/app.log")"
sleep "$STAY_UP_S"
kill -0 "$app_pid" 2>/dev/null || fail "the window exited early: $(cat "$work/app.log")"
xwininfo -id "$window" >"$work/xwininfo"
grep -q 'Map State: IsViewable' "$work/xwininfo" || fail "the window is not viewable"
size=$(awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}' "$work/xwininfo")
[ "$size" = 920x600 ] || fail "the window is $size, not 920x600"
xprop -id "$window" WM_CLASS
echo "window $window: $size, viewable, still running after $STAY_UP_S s"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

echo "== purge"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q vantrel-tool
installed=0
# A purged package is unknown to dpkg or known as "not-installed".
status=$(dpkg-query -W -f='${Status}' vantrel-tool 2>/dev/null || true)
case "$status" in
"" | *" not-installed") ;;
*) fail "vantrel-tool is still installed ($status)" ;;
esac
left=0
while read -r path; do
    # Folders that other packages share may stay; ours and every file go.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path == *vantrel* ]]; }; then
        echo "left behind: $path" >&2
        left=1
    fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "files of the package are left after the purge"
echo "all $(wc -l <"$work/files") paths of the package are gone or shared folders"
echo "try-deb: passed"
