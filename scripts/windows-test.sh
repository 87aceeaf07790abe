#!/usr/bin/env bash
# Builds the Windows release and tries it under Wine, in a fresh prefix and
# on a virtual X server, as a Windows user would. The stages, in order, each
# a script in scripts/windows/ (lib.sh holds what they share):
#   release.sh     the build, signed with a throw-away certificate, its
#                  signatures, time stamps, icons and version blocks;
#   unit-tests.sh  every test that needs no pseudo-terminal, built for
#                  Windows, run by CTest under Wine;
#   cli.sh         vantrel-cli.exe from the zip against the Linux gimbal-sim
#                  behind COM9, each case compared with the Linux vantrel-cli;
#   post.sh        vantrel-cli.exe --post delivers a record through WinHTTP to
#                  tests/post_server.py on 127.0.0.1, the outbox and
#                  send-records while the server is down, a stop and the
#                  time-out of a request never answered, --post-ca refused;
#   dlls.sh        the folder holds exactly the DLLs the programs load;
#   window.sh      one window per user: a second start hands its package
#                  to the running window through the named pipe;
#   installer.sh   install over an older build, the installed window, the
#                  pages' pictures at 96 and 144 DPI, the refusals while a
#                  program runs, the uninstaller every way it is started,
#                  the desktop shortcut, the pages photographed into docs/;
#   fleet.sh       vantrel-cli.exe --all on two gimbals at once.
# Every stage runs even when one before it failed; the run fails at the end.
# Uses the Linux build in build/ (or $BUILD_DIR) for gimbal-sim and
# makepackage, and builds it when they are missing. Under Wine, COM reads
# need ../shared/windows/wine/prepare.sh (its README says why): it patches
# copies of the folders, never what is shipped.
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/windows/lib.sh"
export VANTREL_WINE_TEST_START=$started_at

need_tools
rm -rf "$work"
mkdir -p "$work"

# stage NAME: runs scripts/windows/NAME.sh; one that ends early without
# having recorded a failure is recorded as one, and returns 1.
stage() {
    local before code=0
    before=$(grep -c '^FAIL' "$results" 2>/dev/null || true)
    bash "scripts/windows/$1.sh" || code=$?
    if [ "$code" -ne 0 ] && [ "$(grep -c '^FAIL' "$results" 2>/dev/null || true)" = "$before" ]; then
        fail "stage $1 ended early (exit status $code)"
        return 1
    fi
}
summary() {
    local passed failed
    passed=$(grep -c '^ok' "$results" || true)
    failed=$(grep -c '^FAIL' "$results" || true)
    step "Windows under Wine: $passed passed, $failed failed"
    if [ "$failed" -ne 0 ]; then
        grep '^FAIL' "$results" | sed 's/^FAIL  /  /'
        exit 1
    fi
    echo "Windows: $passed passed, 0 failed"
}

# The session first: the build runs a program under Wine too.
session
# Without a release there is nothing to try.
stage release || summary
load_release
for name_of_stage in unit-tests cli post dlls window installer fleet; do
    stage "$name_of_stage" || true
done
summary
