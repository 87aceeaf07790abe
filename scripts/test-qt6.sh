#!/usr/bin/env bash
# The whole test suite on Qt 6: installs what is missing, builds into
# build-qt6/ (or $BUILD_DIR) with VANTREL_QT=6 what the tests run and the two
# programs, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh qt6
BUILD_DIR=${BUILD_DIR:-build-qt6} BUILD_ONLY=tests exec bash scripts/test.sh -DVANTREL_QT=6
