#!/usr/bin/env bash
# Builds the fuzzers (clang, AddressSanitizer with UndefinedBehaviorSanitizer, libFuzzer) and runs
# them. Two modes:
#
#   scripts/fuzz.sh [BUILD_DIR]
#     The check that the test command runs: reproducible, so the same commit gives the same
#     result on every machine. Each fuzzer first runs every input of its corpus in fuzz/corpus
#     (seeds and the regression-* inputs earlier runs found), then a fixed number of mutated
#     inputs from a fixed seed: STATE_RUNS saved states (default 100000), FILE_RUNS audio files
#     (default 100000) and ANALYSIS_RUNS captures for the detection (default 10000). New inputs
#     go to a scratch folder that is emptied first, never into the repository, so nothing that an
#     earlier run left behind changes the next one. It prints each fuzzer's statistics.
#
#     The EQ runs on the vector path every x86-64 CPU has (TARNWELL_EQ_PATH=sse2): the path it
#     would choose follows the CPU, and with it what the state fuzzer's inputs reach.
#
#   scripts/fuzz.sh --explore SECONDS [BUILD_DIR]
#     Looks for new faults: each fuzzer for SECONDS with a random seed, keeping what it finds in
#     BUILD_DIR/fuzz-explore/corpus-* from one exploration to the next. The state fuzzer shares
#     its SECONDS between every EQ path the CPU has, one after the other, on one corpus.
#
# FUZZERS (default "state file analysis") chooses which fuzzers run. A crash, hang or leak stops the
# run with a non-zero exit and leaves the input in BUILD_DIR/fuzz-runs (or fuzz-explore) as
# crash-*, timeout-* or leak-*; reproduce it by passing that file to the fuzzer in BUILD_DIR/fuzz,
# and once it is fixed, copy it into fuzz/corpus/NAME as regression-WHAT.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

EXPLORE_SECONDS=""
if [ "${1:-}" = "--explore" ]; then
    EXPLORE_SECONDS="${2:?--explore needs a number of seconds}"
    shift 2
fi
BUILD_DIR="${1:-$ROOT/build-asan}"
FUZZERS="${FUZZERS:-state file analysis}"

CC=clang CXX=clang++ BUILD_TYPE=RelWithDebInfo TARNWELL_SANITIZER=address \
TARGETS="TarnwellStateFuzzer TarnwellAudioFileFuzzer TarnwellAnalysisFuzzer" \
    "$ROOT/scripts/build.sh" "$BUILD_DIR" -DTARNWELL_BUILD_FUZZERS=ON

BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
if [ -n "$EXPLORE_SECONDS" ]; then
    OUT="$BUILD_DIR/fuzz-explore"
else
    OUT="$BUILD_DIR/fuzz-runs"
fi
mkdir -p "$OUT"

fixed_layout=()
if [ -z "$EXPLORE_SECONDS" ]; then
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        fixed_layout=(setarch "$(uname -m)" -R)
    else
        echo "fuzz: cannot turn address-space randomisation off here; the statistics may differ between runs" >&2
    fi
fi

# fuzz NAME BINARY RUNS [LIBFUZZER_ARGS...]; EQ_PATH chooses the EQ's vector path (default sse2),
# EXPLORE_FOR the seconds of an exploration (default EXPLORE_SECONDS).
fuzz() {
    local name="$1" binary="$2" runs="$3"; shift 3
    local eq_path="${EQ_PATH:-sse2}"
    local log="$OUT/$name${EQ_PATH:+-$EQ_PATH}.log" corpus="$OUT/corpus-$name"
    # -reload=0: the output folder is not read back every second for inputs of other processes,
    # which would run them at moments that depend on the clock. -use_cmp=0: no mutations from
    # the operands of recent comparisons, which include addresses of heap memory, and those
    # differ from run to run.
    local budget=(-seed=1 -runs="$runs" -reload=0 -use_cmp=0)
    if [ -n "$EXPLORE_SECONDS" ]; then
        budget=(-seed=0 -max_total_time="${EXPLORE_FOR:-$EXPLORE_SECONDS}")
    else
        rm -rf "$corpus"
    fi
    mkdir -p "$corpus"
    ln -sfn "$ROOT/fuzz/corpus/$name" "$OUT/seeds-$name"
    echo "=== fuzzing $name (${budget[*]} $*, EQ path $eq_path)"
    # Run from the output folder with short relative paths, the same program name and the same
    # environment wherever the clone is and whoever runs it (their size decides where the stack
    # begins, and the framework's vector code branches on the alignment of what it is given), and
    # for the reproducible run without address-space randomisation.
    ln -sfn "$binary" "$OUT/$name-fuzzer"
    if ! (cd "$OUT" && env -i PATH=/usr/bin:/bin TARNWELL_EQ_PATH="$eq_path" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "${fixed_layout[@]}" "./$name-fuzzer" -artifact_prefix=./ -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "${budget[@]}" "$@" \
        "corpus-$name" "seeds-$name" >"$log" 2>&1); then
        tail -n 60 "$log"
        echo "fuzz: $name failed; the input is in $OUT (log: $log)" >&2
        return 1
    fi
    # What the run did, without the figures that depend on the machine's speed: the last status
    # line's coverage and corpus size, the inputs run and found, and a digest of what was found
    # (libFuzzer names each new input by its hash).
    local done_line digest
    done_line=$(grep -E "^#[0-9]+.*(DONE|INITED)" "$log" | tail -n 1 | sed -E 's/ exec\/s: [0-9]+//; s/ rss: [0-9]+Mb//; s/ lim: [0-9]+//')
    digest=$(ls "$corpus" | sort | sha1sum | cut -c1-12)
    echo "$name: $done_line"
    echo "$name: $(grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' ')new inputs digest $digest"
}

# libFuzzer runs a corpus in order of size; inputs of equal size run in the order the folder lists
# them, which differs between file systems and so between machines.
for dir in "$ROOT"/fuzz/corpus/*/; do
    same=$(find "$dir" -type f -printf '%s\n' | sort -n | uniq -d)
    if [ -n "$same" ]; then
        echo "fuzz: $dir holds several inputs of $same bytes; give each input its own size (pad one with a byte it ignores)" >&2
        exit 2
    fi
done

# The EQ paths this CPU has, for explorations of the state fuzzer (a path the CPU lacks would run
# the one the plug-in chooses instead).
explored_eq_paths() {
    local paths="scalar sse2"
    if grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; then paths="$paths avx2"; fi
    if grep -qw avx512f /proc/cpuinfo; then paths="$paths avx512"; fi
    echo "$paths"
}

for name in $FUZZERS; do
    case "$name" in
        state)
            if [ -n "$EXPLORE_SECONDS" ]; then
                paths=$(explored_eq_paths)
                share=$(( EXPLORE_SECONDS / $(wc -w <<<"$paths") ))
                for path in $paths; do
                    EQ_PATH="$path" EXPLORE_FOR=$(( share > 0 ? share : 1 )) \
                        fuzz state "$BUILD_DIR/fuzz/TarnwellStateFuzzer" 0 -max_len=4096
                done
            else
                fuzz state "$BUILD_DIR/fuzz/TarnwellStateFuzzer" "${STATE_RUNS:-100000}" -max_len=4096
            fi ;;
        file)     fuzz file "$BUILD_DIR/fuzz/TarnwellAudioFileFuzzer" "${FILE_RUNS:-100000}" -max_len=16384 ;;
        analysis) fuzz analysis "$BUILD_DIR/fuzz/TarnwellAnalysisFuzzer" "${ANALYSIS_RUNS:-10000}" -max_len=8192 ;;
        *) echo "fuzz: unknown fuzzer $name (state, file or analysis)" >&2; exit 2 ;;
    esac
done
