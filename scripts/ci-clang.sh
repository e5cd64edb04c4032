#!/bin/bash
# The second compiler of CI, runnable on its own from any directory: builds
# everything (library, programs, tests and bench/micro) with clang and
# -Werror in build-clang/. Nothing is run; the tests run in the sanitized
# g++ build (itself -Werror) and in the README's build.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh clang libbenchmark-dev
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
CXX=${CLANG_CXX:-clang++} cmake -S . -B build-clang "${generator[@]}" -DDEHAMPER_WERROR=ON \
    -DDEHAMPER_BENCH=ON >/dev/null
cmake --build build-clang -j"$(nproc)"
test -x build-clang/bench/micro || { echo "ci-clang: bench/micro was not built" >&2; exit 1; }
