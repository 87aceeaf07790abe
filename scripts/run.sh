#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo "No display found (DISPLAY is not set). Run the window under a virtual X server:" >&2
    echo "    xvfb-run -a ./build/Vantrel_Tool" >&2
    exit 1
fi
exec ./build/Vantrel_Tool
