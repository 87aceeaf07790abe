#!/usr/bin/env bash
# Prints the programs of the tests of a configured build whose names match
# REGEX (as ctest -R matches them), one a line: a test named PROGRAM:SETTING
# runs PROGRAM, and the programs a test starts come with it as its CMake
# dependencies. For a build made for some tests only (ThreadSanitizer's in
# scripts/hardening.sh); the target vantrel_tests builds what all of them run.
#     scripts/ci/test-targets.sh BUILD_DIR REGEX
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: scripts/ci/test-targets.sh BUILD_DIR REGEX" >&2
    exit 2
fi
listing=$(cd "$1" && ctest -N -R "$2")
targets=$(sed -n 's/^ *Test *#[0-9]*: *//p' <<<"$listing" | sed 's/:.*//' | sort -u)
if [ -z "$targets" ]; then
    echo "scripts/ci/test-targets.sh: no test in $1 matches $2" >&2
    exit 1
fi
echo "$targets"
