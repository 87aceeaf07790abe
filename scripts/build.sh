#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments go to CMake's
# configure step. BUILD_ONLY=tests builds only what the tests run (the target
# vantrel_tests) and the two programs, for a build made to be tested.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
case ${BUILD_ONLY:-} in
"") ;;
tests) targets=(--target vantrel_tests Vantrel_Tool vantrel-cli) ;;
*)
    echo "scripts/build.sh: BUILD_ONLY is 'tests' or unset, not '$BUILD_ONLY'" >&2
    exit 2
    ;;
esac
cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}"
