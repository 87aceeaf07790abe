#!/usr/bin/env bash
# Builds the benchmarks (Release), runs them all and writes bench/RESULTS.md:
# the date, the machine, the command and a table of figure, measured, target, met.
# The full output of each program goes under the table.
# Takes about four minutes; run it on an otherwise quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

BUILD_DIR=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# BENCH_JOBS limits the build on a shared machine.
cmake --build "$BUILD_DIR" -j"${BENCH_JOBS:-$(nproc)}" --target benchmarks >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    local name=$1
    shift
    echo "== $name" >&2
    local code=0
    "$@" >"$work/$name.out" 2>"$work/$name.err" || code=$?
    if [ "$code" -ne 0 ]; then
        echo "ROW	$name	failed (exit code $code)	-	NO" >>"$work/$name.out"
    fi
    grep -v '^ROW	\|^NOTE	' "$work/$name.out" >&2 || true
}

run bench_upgrade "$BUILD_DIR/bench/bench_upgrade"
run bench_fleet "$BUILD_DIR/bench/bench_fleet"
# A hub-sized station and more: 64 gimbals at once.
run bench_fleet_64 "$BUILD_DIR/bench/bench_fleet" 64
# Sixteen again, each record also POSTed to a server that answers in 200 ms.
run bench_fleet_post "$BUILD_DIR/bench/bench_fleet" 16 --post
run bench_window env QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/bench_window"
# On X11 as well, under a virtual X server, against the bare Qt program.
run bench_startup xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" \
    "$BUILD_DIR/bench/bench_startup" "$BUILD_DIR/bench/startup_probe" 20 \
    "$BUILD_DIR/bench/startup_bare"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
qt=$(pkg-config --modversion Qt5Core 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -1)
results=bench/RESULTS.md
{
    echo "# Benchmark results"
    echo
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- Machine: $cpu, $(nproc) cores, $(uname -sr), $(grep MemTotal /proc/meminfo | awk '{printf "%.1f GiB", $2 / 1048576}') RAM"
    echo "- Qt $qt, $compiler, Release build"
    echo "- Command: \`scripts/bench.sh\`"
    echo "- Load average when the run ended: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "| Figure | Measured | Target | Met |"
    echo "|---|---|---|---|"
    for name in bench_upgrade bench_fleet bench_fleet_64 bench_fleet_post bench_window bench_startup; do
        grep '^ROW	' "$work/$name.out" | cut -f2- | awk -F'\t' '{printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4}'
    done
    echo
    echo "## How the figures are made"
    echo
    for name in bench_upgrade bench_fleet bench_fleet_64 bench_fleet_post bench_window bench_startup; do
        grep '^NOTE	' "$work/$name.out" | cut -f2- | sed 's/^/- /'
    done
    echo
    echo "## Output of each program"
    for name in bench_upgrade bench_fleet bench_fleet_64 bench_fleet_post bench_window bench_startup; do
        echo
        echo "### $name"
        echo
        echo '```'
        grep -v '^ROW	\|^NOTE	' "$work/$name.out" || true
        echo '```'
    done
} >"$results"
echo "Wrote $results" >&2
if grep -q '^ROW	.*	NO$' "$work"/*.out; then
    echo "Some targets were missed; see $results" >&2
fi
