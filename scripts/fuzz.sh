#!/usr/bin/env bash
# Builds the fuzzers (clang, AddressSanitizer with UndefinedBehaviorSanitizer, libFuzzer) and runs
# each for a fixed budget from the seed corpus in fuzz/corpus:
#   saved states: STATE_RUNS inputs (default 100000);
#   audio files:  as many inputs as fit in AUDIO_SECONDS (default 60).
# New interesting inputs go to BUILD_DIR/fuzz-runs/corpus-*, never into the repository. A crash stops
# the run with a non-zero exit and leaves the input as BUILD_DIR/fuzz-runs/crash-* (reproduce it by
# passing that file to the fuzzer); copy it into fuzz/corpus once fixed, as a regression input.
# Usage: scripts/fuzz.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build-asan}"
STATE_RUNS="${STATE_RUNS:-100000}"
AUDIO_SECONDS="${AUDIO_SECONDS:-60}"

CC=clang CXX=clang++ BUILD_TYPE=RelWithDebInfo TARNWELL_SANITIZER=address \
TARGETS="TarnwellStateFuzzer TarnwellAudioFileFuzzer" \
    "$ROOT/scripts/build.sh" "$BUILD_DIR" -DTARNWELL_BUILD_FUZZERS=ON

OUT="$BUILD_DIR/fuzz-runs"
mkdir -p "$OUT/corpus-state" "$OUT/corpus-audio"

fuzz() {
    local name="$1" binary="$2" seeds="$3"; shift 3
    local log="$OUT/$name.log"
    echo "=== fuzzing $name ($*)"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$binary" -artifact_prefix="$OUT/" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$@" \
        "$OUT/corpus-$name" "$seeds" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $name failed; the input is in $OUT (log: $log)" >&2
        return 1
    fi
    grep -E "^stat::number_of_executed_units|^Done [0-9]+ runs" "$log" | tail -n 2
}

fuzz state "$BUILD_DIR/fuzz/TarnwellStateFuzzer" "$ROOT/fuzz/corpus/state" -runs="$STATE_RUNS" -max_len=4096
fuzz audio "$BUILD_DIR/fuzz/TarnwellAudioFileFuzzer" "$ROOT/fuzz/corpus/audio" -max_total_time="$AUDIO_SECONDS" -max_len=80000
