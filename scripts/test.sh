#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments go to
# CMake's configure step (scripts/test-qt6.sh passes the Qt version).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh "$@"
cd "${BUILD_DIR:-build}"
# Most tests spend their time waiting out the simulated gimbal's pauses and
# time-outs, not computing: three run at a time per core, up to 12, beyond
# which the longest test alone sets the time (TEST_JOBS).
jobs=$((3 * $(nproc)))
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"${TEST_JOBS:-$((jobs < 12 ? jobs : 12))}" \
    --timeout 300
