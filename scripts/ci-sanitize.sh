#!/bin/bash
# The robustness step of CI, runnable on its own from any directory:
#   1. build with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/,
#      g++ with -Werror) and run the whole test suite;
#   2. build the libFuzzer targets with clang (build-fuzz/), make their seed
#      corpora with the archive writer, and run every target for a bounded time.
# Any sanitizer report, failing test or fuzzer finding fails the step.
#
# FUZZ_SECONDS (default 20) is the time each target runs; the targets run side
# by side, FUZZ_JOBS (default: the processor count) at a time. Crash inputs are
# kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-20}
# A fixed seed makes each target's exploration the same sequence on every
# run, so a shorter run (a slower machine) covers a prefix of a longer one
# that was checked clean. FUZZ_SEED=0 lets libFuzzer pick one.
FUZZ_SEED=${FUZZ_SEED:-1}
JOBS=$(nproc)
FUZZ_JOBS=${FUZZ_JOBS:-$JOBS}

./scripts/setup.sh clang libclang-rt-14-dev
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

echo "+ sanitized build and tests"
CXX=${SANITIZE_CXX:-g++} cmake -S . -B build-sanitize "${generator[@]}" -DDEHAMPER_SANITIZE=ON \
    -DDEHAMPER_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$JOBS"
# The library's fatal exits end the program without freeing what it holds, as
# designed; leaks are not what this step looks for.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$JOBS"

echo "+ fuzz build"
CXX=${FUZZ_CXX:-clang++} cmake -S . -B build-fuzz "${generator[@]}" -DDEHAMPER_FUZZ=ON \
    -DDEHAMPER_TESTS=OFF -DDEHAMPER_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$JOBS" --target fuzz

# Absolute: a target may change its working directory. New inputs go to
# build-fuzz/corpus; the minimised corpora of the longer runs (fuzz/corpus,
# refreshed by scripts/fuzz-corpus.sh) and the writer's seeds are read.
corpus=$PWD/build-fuzz/corpus
kept=$PWD/fuzz/corpus
findings=$PWD/build-fuzz/findings
fuzzbin=$PWD/build-fuzz/fuzz
rm -rf "$corpus/seeds"
mkdir -p "$corpus" "$findings"
"$fuzzbin/make_seeds" "$corpus/seeds"

targets=(catalogue m0 m1 m2 m3 m5 m8 m13 pattern dospath hmp)
echo "+ fuzzing ${#targets[@]} targets for ${FUZZ_SECONDS}s each, $FUZZ_JOBS at a time"
run_target() {
    local t=$1
    local seeds="$corpus/seeds/$t"
    mkdir -p "$corpus/$t" "$seeds" "$kept/$t"
    # With leak detection: whatever an input ends in, what it took is freed.
    "$fuzzbin/fuzz_$t" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -detect_leaks=1 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
        "$corpus/$t" "$kept/$t" "$seeds" >"build-fuzz/fuzz-$t.log" 2>&1
}
export -f run_target
export corpus kept findings fuzzbin FUZZ_SECONDS FUZZ_SEED
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$FUZZ_JOBS" -I{} bash -c 'run_target {}' || status=1

for t in "${targets[@]}"; do
    log="build-fuzz/fuzz-$t.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
    if grep -qE '^==[0-9]+== ?ERROR|^ERROR: |^SUMMARY: ' "$log"; then
        echo "fuzz_$t: FINDING (see $log and $findings/)"
        grep -E '^==[0-9]+== ?ERROR|^ERROR: |^SUMMARY: ' "$log" | head -3 || true
        status=1
    else
        printf 'fuzz_%-10s %10s runs  %s\n' "$t" "${execs:-?}" "${cov:-}"
    fi
done
exit $status
