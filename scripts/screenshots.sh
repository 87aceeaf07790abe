#!/usr/bin/env bash
# Renders the real window under a virtual X server, once per language, into
# docs/screenshot-zh.png and docs/screenshot-en.png. Needs the build in
# build/ (or $BUILD_DIR); builds the small rendering program if it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BUILD_DIR:-build}
tool="$root/$build_dir/tools/screenshot/vantrel_screenshot"

if [ ! -x "$tool" ]; then
    cmake --build "$build_dir" --target vantrel_screenshot -j"$(nproc)"
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/deps.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

# render NAME VALUE: the value is written as Qt's INI format stores it.
render() {
    local name=$1 value=$2
    mkdir -p "$work/$name"
    printf '[General]\nlanguage=%s\n' "$value" >"$work/$name/languageConfig.ini"
    (cd "$work/$name" &&
        xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$root/docs/screenshot-$name.png")
    echo "docs/screenshot-$name.png"
}

render zh '\x4e2d\x6587'
render en 'English'
