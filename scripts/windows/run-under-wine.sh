#!/usr/bin/env bash
# CTest's emulator for the test programs of the Windows build
# (CMAKE_CROSSCOMPILING_EMULATOR, which scripts/windows.sh --with-tests sets):
#     run-under-wine.sh TEST_BIN PROGRAM [ARGUMENTS...]
# runs PROGRAM's copy in TEST_BIN, beside the DLLs scripts/windows.sh laid
# out there, under Wine in $WINEPREFIX. Wine keeps every QT_* variable of
# Linux from Windows programs, so those of the test (CTest's ENVIRONMENT) and
# of the caller are set by a batch file that then starts the program. Qt
# Test writes nothing to a redirected standard output under Wine: its log
# goes to a file, printed afterwards for CTest. The exit status is the
# program's. scripts/windows/unit-tests.sh runs CTest with the prefix, the
# virtual screen and the fonts the tests need.
set -euo pipefail

if [ $# -lt 2 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=PREFIX run-under-wine.sh TEST_BIN PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
test_bin=$1
program=$(basename "$2")
shift 2
wine=/usr/lib/wine/wine64

winpath() {
    local path=$1
    echo "Z:${path//\//\\}"
}
# What cmd would read as an operator or a variable cannot be passed through it.
plain() {
    case $2 in
    *[\"%\&\|\<\>^]* | *$'\n'*)
        echo "run-under-wine.sh: $1 holds a character a batch file cannot pass on: $2" >&2
        exit 2
        ;;
    esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log=$scratch/log.txt
{
    echo "@echo off"
    while IFS= read -r variable; do
        plain "$variable" "${!variable}"
        echo "set \"$variable=${!variable}\""
    done < <(compgen -e | grep '^QT_' || true)
    line=$program
    for argument in "$@" -o "$(winpath "$log"),txt"; do
        plain argument "$argument"
        line+=" \"$argument\""
    done
    echo "$line"
    echo "exit /b %ERRORLEVEL%"
} | sed 's/$/\r/' >"$scratch/run.cmd"

code=0
(cd "$test_bin" && timeout -k 5 "${VANTREL_WINE_TEST_TIMEOUT:-290}" \
    "$wine" cmd /c "$(winpath "$scratch/run.cmd")" >/dev/null 2>&1 </dev/null) || code=$?
if [ -f "$log" ]; then
    cat "$log"
else
    echo "run-under-wine.sh: $program wrote no log (exit status $code)"
fi
exit "$code"
