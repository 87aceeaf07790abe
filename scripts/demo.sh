#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo: the real window with
# a simulated gimbal built in (no hardware needed). Upgrade with docs/SAMPLE.bin.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo "No display found (DISPLAY is not set). Run the window under a virtual X server:" >&2
    echo "    xvfb-run -a ./build/demo/Vantrel_Demo" >&2
    exit 1
fi
exec ./build/demo/Vantrel_Demo
