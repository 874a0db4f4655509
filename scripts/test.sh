#!/usr/bin/env bash
# Sets everything up, builds Tarnwell with its tests and runs them all: the Release build with
# every test, then the unit and concurrency tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer, then the fuzzers for a fixed budget
# (scripts/fuzz.sh).
# TARNWELL_SKIP_SANITIZERS=1 runs only the Release build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# Some tests open windows: give them a virtual display when there is none.
run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

"$ROOT/scripts/build.sh" "$BUILD_DIR" \
    -DTARNWELL_BUILD_TESTS=ON -DTARNWELL_BUILD_HOST_TESTS=ON -DTARNWELL_BUILD_BENCHMARKS=ON
run ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$(nproc)"

if [ "${TARNWELL_SKIP_SANITIZERS:-0}" = 1 ]; then
    exit 0
fi

sanitized() {
    local kind="$1" dir="$2"; shift 2
    echo "=== $kind sanitizer build"
    CC=clang CXX=clang++ BUILD_TYPE=RelWithDebInfo TARNWELL_SANITIZER="$kind" TARGETS=TarnwellTests \
        "$ROOT/scripts/build.sh" "$dir" -DTARNWELL_BUILD_TESTS=ON -DTARNWELL_BUILD_HOST_TESTS=OFF -DTARNWELL_BUILD_BENCHMARKS=OFF "$@"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
        run ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)"
}
# The address build carries the fuzzers' coverage hooks too, so that they need no build of their own.
sanitized address "$BUILD_DIR-asan" -DTARNWELL_BUILD_FUZZERS=ON
sanitized thread "$BUILD_DIR-tsan"
"$ROOT/scripts/fuzz.sh" "$BUILD_DIR-asan"
