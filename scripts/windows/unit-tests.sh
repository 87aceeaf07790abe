#!/usr/bin/env bash
# Stage of scripts/windows-test.sh: every test that CTest knows in the Windows
# build (those that need a pseudo-terminal are not built there), as CTest
# runs it, with its environment, under Wine (scripts/windows/run-under-wine.sh
# is the build's emulator).
# shellcheck source=scripts/windows/lib.sh
source "$(dirname "$0")/lib.sh"
need_tools
session

step "test programs built for Windows"
# Qt's offscreen platform on Windows reads its fonts from a folder.
mkdir -p "$work/fonts"
for font in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
    /usr/share/fonts/truetype/liberation2/LiberationSans-*.ttf; do
    if [ -f "$font" ]; then ln -sf "$font" "$work/fonts/"; fi
done
export QT_QPA_FONTDIR
QT_QPA_FONTDIR=$(winpath "$work/fonts")
ctest_under_wine() {
    (cd "$build/release" && ctest --output-on-failure --timeout 300)
}
check "every test program built for Windows passes under Wine" ctest_under_wine

end_stage
