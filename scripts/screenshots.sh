#!/usr/bin/env bash
# Renders the real window under a virtual X server into docs/: once per
# language at 100 % (docs/screenshot-zh.png and docs/screenshot-en.png, the
# README's pictures), and both pages in both languages at 150 %
# (docs/screenshot-150-LANGUAGE-PAGE.png), and Start Upgrading reached with the
# Tab key at 100 % and 150 % (docs/screenshot-focus-100.png and
# docs/screenshot-focus-150.png). Needs the build in build/ (or
# $BUILD_DIR); builds the small rendering program if it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=$(realpath -m "${BUILD_DIR:-build}")
tool="$build_dir/tools/screenshot/vantrel_screenshot"

if [ ! -x "$tool" ]; then
    cmake --build "$build_dir" --target vantrel_screenshot -j"$(nproc)"
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/deps.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

# render OUTPUT LANGUAGE DPI [PAGE [CONTROL]]: the language value is written as Qt's INI
# format stores it. The window takes DPI for the one a desktop reports: 96 at
# 100 %, 144 at 150 % (Xvfb's own, 100, would be a scale of 104 %).
render() {
    local output=$1 value=$2 dpi=$3 page=${4:-upgrade} control=${5:-}
    local dir="$work/$(basename "$output" .png)"
    mkdir -p "$dir"
    printf '[General]\nlanguage=%s\n' "$value" >"$dir/languageConfig.ini"
    (cd "$dir" && QT_FONT_DPI=$dpi \
        xvfb-run -a -s "-screen 0 1920x1200x24" "$tool" "$root/$output" "$page" $control)
    echo "$output"
}

for language in zh en; do
    case $language in
    zh) value='\x4e2d\x6587' ;;
    en) value='English' ;;
    esac
    render "docs/screenshot-$language.png" "$value" 96
    for page in upgrade calibration; do
        render "docs/screenshot-150-$language-$page.png" "$value" 144 "$page"
    done
done
render docs/screenshot-focus-100.png English 96 upgrade pushButton_upload_2
render docs/screenshot-focus-150.png English 144 upgrade pushButton_upload_2
