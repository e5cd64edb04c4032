#!/bin/bash
# Checks that the tracked C++ files are formatted as .clang-format says
# (clang-format 14, --dry-run -Werror); prints each deviation and fails if any.
#   scripts/check-format.sh             every tracked .cpp/.h file
#   scripts/check-format.sh --changed [BASE]
#                                       only the files changed since BASE
#                                       (default: the merge base with main)
#   scripts/check-format.sh FILE...     the files named
# To fix a file rather than check it: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

fmt=""
for c in clang-format-14 clang-format; do
    if command -v "$c" >/dev/null 2>&1 && "$c" --version | grep -q 'version 14\.'; then
        fmt=$c
        break
    fi
done
if [[ -z $fmt ]]; then
    echo "check-format: clang-format 14 not found (scripts/setup.sh --ci installs it)" >&2
    exit 2
fi

pattern=('*.cpp' '*.h' '*.hpp' '*.cc')
files=()
if [[ ${1:-} == --changed ]]; then
    base=${2:-$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)}
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- "${pattern[@]}")
elif (($# > 0)); then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- "${pattern[@]}")
fi
if ((${#files[@]} == 0)); then
    echo "check-format: no C++ files to check"
    exit 0
fi
if "$fmt" --style=file --dry-run -Werror "${files[@]}"; then
    echo "check-format: ${#files[@]} files formatted as .clang-format says"
else
    echo "check-format: files above differ from .clang-format (fix: $fmt -i FILE)" >&2
    exit 1
fi
