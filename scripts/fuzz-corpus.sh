#!/bin/bash
# Fuzzes every target for a longer time and folds what it found into the
# minimised corpora kept in the repository (fuzz/corpus/NAME/), which CI
# uses as seeds:
#   scripts/fuzz-corpus.sh [SECONDS] [TARGET...]
# SECONDS (default 300) per target; FUZZ_JOBS targets side by side (default:
# half the processors). Needs the fuzz build (scripts/ci-sanitize.sh makes
# it in build-fuzz/). Findings stop the merge for their target and are kept
# in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
all=(catalogue m0 m1 m2 m3 m5 m8 m13 pattern dospath hmp)
targets=("${@:-${all[@]}}")
(($# == 0)) && targets=("${all[@]}")
fuzzbin=$PWD/build-fuzz/fuzz
[[ -x $fuzzbin/make_seeds ]] || { echo "fuzz-corpus: build the fuzz targets first" >&2; exit 2; }
work=$PWD/build-fuzz/long
findings=$PWD/build-fuzz/findings
mkdir -p "$work" "$findings"
rm -rf "$work/seeds"
"$fuzzbin/make_seeds" "$work/seeds"

one() {
    local t=$1 keep=$PWD/fuzz/corpus/$1 run=$work/$1
    mkdir -p "$keep" "$run" "$work/seeds/$t"
    if ! "$fuzzbin/fuzz_$t" -max_total_time="$seconds" -detect_leaks=1 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$findings/$t-" "$run" "$keep" "$work/seeds/$t" \
        >"$work/$t.log" 2>&1; then
        echo "fuzz_$t: FINDING (see $work/$t.log)"
        return 1
    fi
    # The smallest set of inputs that keeps the coverage of all of them.
    local merged=$work/$t.merged
    rm -rf "$merged" && mkdir -p "$merged"
    "$fuzzbin/fuzz_$t" -merge=1 -detect_leaks=0 -timeout=10 "$merged" "$keep" "$run" \
        "$work/seeds/$t" >>"$work/$t.log" 2>&1
    rm -rf "$keep" && mv "$merged" "$keep"
    echo "fuzz_$t: $(ls "$keep" | wc -l) inputs, $(du -sk "$keep" | cut -f1) KiB"
}
export -f one
export fuzzbin work findings seconds
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-$(( $(nproc) / 2 ))}" -I{} bash -c 'one {}'
