#!/usr/bin/env bash
# Prints the targets the tests of a configured build run, one a line: each
# test's program (a test named PROGRAM:SETTING runs PROGRAM); the programs a
# test starts come with it as its CMake dependencies. For the builds that CI
# makes for their tests only (scripts/build.sh with BUILD_ONLY=tests, the
# sanitizer builds of scripts/hardening.sh).
#     scripts/ci/test-targets.sh BUILD_DIR [REGEX]
# REGEX keeps only the tests whose names match it, as ctest -R does.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/ci/test-targets.sh BUILD_DIR [REGEX]" >&2
    exit 2
fi
filter=()
if [ $# -eq 2 ]; then filter=(-R "$2"); fi
listing=$(cd "$1" && ctest -N "${filter[@]}")
targets=$(sed -n 's/^ *Test *#[0-9]*: *//p' <<<"$listing" | sed 's/:.*//' | sort -u)
if [ -z "$targets" ]; then
    echo "scripts/ci/test-targets.sh: no tests in $1${2:+ match $2}" >&2
    exit 1
fi
echo "$targets"
