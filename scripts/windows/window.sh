#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: one window per user on Windows, through
# the window's named pipe. A second start with a package, as "Open with"
# starts it, hands the path to the running window and ends; a second plain
# start ends too; either way one window stays, and it has chosen the package.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session
need_app

step "one window per user"
here=$work/one-window
rm -rf "$here"
mkdir -p "$here"
printf 'not checked before an upgrade' >"$here/firmware.bin"
printf 'not a package' >"$here/notes.txt"
# The window's debug lines on its standard error; Wine keeps QT_* variables
# of Linux from Windows programs, so cmd sets it.
(cd "$here" && "$wine" cmd /c "set QT_FORCE_STDERR_LOGGING=1&& $(winpath "$app/Vantrel_Tool.exe")" \
    >"$here/first.log" 2>&1) &
first_pid=$!
extra_pids+=("$first_pid")
check "the first start shows the window" window_up

# second_start CASE ARGUMENTS...: a second start from $here, within 30 s.
second_start() {
    local case=$1 code=0
    shift
    (cd "$here" && timeout 30 "$wine" "$app/Vantrel_Tool.exe" "$@" >"$here/$case.log" 2>&1) ||
        code=$?
    echo "$code" >"$here/$case.code"
}
windows_shown() { xdotool search --onlyvisible --name "$title" 2>/dev/null | wc -l; }
# handed_over PATH: the window says it took PATH (Qt writes "/"), within 10 s.
handed_over() {
    local i
    for i in $(seq 100); do
        grep -aF "handed over $1" "$here/first.log" >/dev/null && return 0
        sleep 0.1
    done
    return 1
}

second_start other "$(winpath "$here/notes.txt")"
check "a second start with another file: ends with 0 ($(cat "$here/other.code"))" \
    [ "$(cat "$here/other.code")" = 0 ]
check "a second start with another file: the window does not take it" \
    bash -c '! grep -aq "handed over" "$1"' - "$here/first.log"

second_start package firmware.bin
check "a second start with a package: ends with 0 ($(cat "$here/package.code"))" \
    [ "$(cat "$here/package.code")" = 0 ]
check "a second start with a package: the window takes it, made absolute" \
    handed_over "Z:$here/firmware.bin"

second_start plain
check "a plain second start: ends with 0 ($(cat "$here/plain.code"))" \
    [ "$(cat "$here/plain.code")" = 0 ]
check "one window all along" [ "$(windows_shown)" = 1 ]
check "the close button closes the window" close_window
wait "$first_pid" 2>/dev/null || true
extra_pids=()

end_stage
