#!/usr/bin/env bash
# Hardening run for CI:
#  1. the whole test suite with AddressSanitizer + UndefinedBehaviorSanitizer
#     (clang, build-asan; only what the tests run is built);
#  2. the libFuzzer targets (built in the same tree) for a bounded time each;
#  3. the threaded tests (link, upgrade, window, drills) under
#     ThreadSanitizer (clang, build-tsan).
# Any sanitizer finding fails the run.
#
# Environment: FUZZ_SECONDS (default 30) per fuzzer; JOBS (default nproc),
# the builds' jobs and the fuzzers run at once; TEST_JOBS (default twice
# JOBS, up to 12), the tests run at once: they mostly wait on the simulated
# gimbal, even instrumented.
set -euo pipefail
cd "$(dirname "$0")/.."

# The clang compiler and its sanitizer and libFuzzer runtimes, besides what
# every build needs.
bash scripts/deps.sh clang libclang-rt-14-dev llvm ninja-build

JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((2 * JOBS < 12 ? 2 * JOBS : 12))}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
ROOT=$(pwd)
# Tests that run more than one thread: the Worker, the uploader and the
# upgrade on their threads, the window with its Worker, the simulator, the
# failure drills and the command-line tool (its station in-process too), the
# session over its Worker, the record sender and its appending thread, the
# outbox against a lock released from another thread, and the keep-awake
# code over QtDBus (which runs its bus connections on a thread of its own).
THREAD_TESTS='^tst_(worker|upgrade|uploader|mainwindow|drills|seriallink|simulatedgimbal|cli|tracesink|fleetwatch|gimbalsession|recordsender|outbox|keepawake)'
# The libFuzzer targets of fuzz/ (fuzz_NAME), each run for FUZZ_SECONDS.
FUZZERS=(replyparser package checksum signature)

export QT_QPA_PLATFORM=offscreen
symbolizer=$(command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then
    export ASAN_SYMBOLIZER_PATH=$symbolizer
fi

step() { printf '\n==== %s\n' "$*"; }
# generator DIR: Ninja for a new build folder (it builds a list of targets as
# one graph, where make takes them one after the other); a folder made before
# keeps its own.
generator() {
    if [ ! -f "$1/CMakeCache.txt" ]; then echo "-G Ninja"; fi
}
# Every step runs even when one before it failed; the run fails at the end.
failed=()

# ---- 1. AddressSanitizer + UndefinedBehaviorSanitizer -------------------
step "build-asan: address,undefined (clang) with the fuzzers"
# shellcheck disable=SC2046
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTREL_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" \
    -DVANTREL_FUZZ=ON >/dev/null
# What the suite runs and the fuzzers, nothing else.
cmake --build build-asan -j"$JOBS" --target vantrel_tests "${FUZZERS[@]/#/fuzz_}"

step "test suite under ASan + UBSan"
# Full stacks on every allocation, so that the leak suppressions can name
# the Qt frames they are about.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
(cd build-asan &&
    ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:suppressions=$ROOT/scripts/ci/asan.supp" \
    LSAN_OPTIONS="suppressions=$ROOT/scripts/ci/lsan.supp:print_suppressions=0" \
    ctest --output-on-failure -j"$TEST_JOBS" --timeout 600) ||
    failed+=("test suite under ASan + UBSan")

# ---- 2. Fuzzers -------------------------------------------------------------
# New inputs go to a scratch corpus; the committed seeds stay as they are.
# The package fuzzer writes image files on every run: tmpfs keeps that cheap.
step "fuzzers, ${FUZZ_SECONDS} s each, $JOBS at a time"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzz_tmp=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    fuzz_tmp=$(mktemp -d /dev/shm/vantrel-fuzz-XXXXXX)
    trap 'rm -rf "$scratch" "$fuzz_tmp"' EXIT
fi
# fuzz TARGET: one fuzzer for FUZZ_SECONDS in a folder of its own, its
# exit status in TARGET.status.
fuzz() {
    local target=$1 status=0
    mkdir -p "$scratch/$target" "$scratch/$target.run"
    (cd "$scratch/$target.run" && TMPDIR=$fuzz_tmp "$ROOT/build-asan/fuzz/fuzz_$target" \
        -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "$scratch/$target" "$ROOT/fuzz/corpus/$target") >"$scratch/$target.log" 2>&1 || status=$?
    echo "$status" >"$scratch/$target.status"
}
# Each fuzzer takes one core: JOBS of them at a time.
for target in "${FUZZERS[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    fuzz "$target" &
done
wait
for target in "${FUZZERS[@]}"; do
    echo "-- fuzz_$target"
    # The summary and any finding, without the progress lines and the dictionary.
    grep -v '^#[0-9]\|^"\|^###### ' "$scratch/$target.log" | tail -n 40
    status=$(cat "$scratch/$target.status" 2>/dev/null || echo "none")
    if [ "$status" != 0 ]; then
        # Keep what libFuzzer found for the CI log and for reproducing it.
        mkdir -p "$ROOT/build-asan/fuzz-findings"
        cp "$scratch/$target.run"/crash-* "$scratch/$target.run"/timeout-* \
            "$scratch/$target.run"/leak-* "$scratch/$target.run"/oom-* \
            "$ROOT/build-asan/fuzz-findings/" 2>/dev/null || true
        failed+=("fuzz_$target (exit code $status; inputs in build-asan/fuzz-findings)")
    fi
done
unset UBSAN_OPTIONS

# ---- 3. ThreadSanitizer ---------------------------------------------------
step "build-tsan: thread (clang), threaded tests only"
# shellcheck disable=SC2046
cmake -S . -B build-tsan $(generator build-tsan) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTREL_SANITIZE=thread >/dev/null
targets=$(bash scripts/ci/test-targets.sh build-tsan "$THREAD_TESTS")
# shellcheck disable=SC2086
cmake --build build-tsan -j"$JOBS" --target $targets

# Kernels with more address-space randomisation than this TSan runtime knows
# make every instrumented program die at start ("unexpected memory mapping");
# running without randomisation avoids it.
probe_dir=$scratch/tsan-probe
mkdir -p "$probe_dir"
printf 'int main() { return 0; }\n' >"$probe_dir/probe.c"
clang -fsanitize=thread -o "$probe_dir/probe" "$probe_dir/probe.c"
RUN=()
if ! "$probe_dir/probe" >/dev/null 2>&1; then
    RUN=(setarch "$(uname -m)" -R)
    echo "TSan needs address randomisation off here: running under ${RUN[*]}"
    "${RUN[@]}" "$probe_dir/probe"
fi

step "threaded tests under TSan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/ci/tsan.supp"
(cd build-tsan && "${RUN[@]}" ctest --output-on-failure -j"$TEST_JOBS" --timeout 900 -R "$THREAD_TESTS") ||
    failed+=("threaded tests under TSan")

if [ ${#failed[@]} -ne 0 ]; then
    step "hardening FAILED"
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
step "hardening passed"
