#!/bin/bash
# Fails when a file of src/ includes a header of a folder above its own.
# The folders, lowest first:
#   platform < foundation < mac < decompress < archive < driver < hmp
# A folder may include its own headers and those of any folder below it.
# tools/, tests/, bench/ and fuzz/ stand above src/ and may include all of it.
#
# Known exceptions, while they last, are listed in scripts/layers-allow.txt,
# one a line: "FILE HEADER reason...", e.g.
#   src/archive/hmpfile.h driver/cmdline.h the options still come from CmdLine
# An exception that no longer occurs is reported too, so the list only shrinks.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform foundation mac decompress archive driver hmp)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

allow_file=scripts/layers-allow.txt
declare -A allowed used
if [[ -f $allow_file ]]; then
    while read -r file header _; do
        [[ -z ${file:-} || $file == \#* ]] && continue
        allowed["$file $header"]=1
    done <"$allow_file"
fi

status=0
while IFS= read -r file; do
    dir=${file#src/}
    own=${dir%%/*}
    [[ -n ${rank[$own]+x} ]] || continue
    while IFS= read -r line; do
        [[ $line =~ \"([^\"]+)\" ]] || continue
        header=${BASH_REMATCH[1]}
        # A header is named from src/ ("archive/hmpfile.h"); one named without
        # a folder or with ./ or ../ resolves against the file's own folder.
        first=${header%%/*}
        if [[ $header == */* && -n ${rank[$first]+x} ]]; then
            target=$header
        elif [[ $header != */* ]]; then
            target=$(dirname "$dir")/$header
        else
            target=$(realpath -m --relative-to=src "$(dirname "$file")/$header")
        fi
        folder=${target%%/*}
        [[ $target == */* && -n ${rank[$folder]+x} ]] || continue
        if (( rank[$folder] > rank[$own] )); then
            key="$file $target"
            if [[ -n ${allowed[$key]+x} ]]; then
                used[$key]=1
            else
                echo "$file: includes $target ($folder is above $own)"
                status=1
            fi
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files 'src/*.h' 'src/*.cpp' 'src/*.hpp' 'src/*.cc' 2>/dev/null || find src -name '*.h' -o -name '*.cpp')

for key in "${!allowed[@]}"; do
    if [[ -z ${used[$key]+x} ]]; then
        echo "$allow_file: '$key' no longer occurs; remove the line"
        status=1
    fi
done
if (( status == 0 )); then
    echo "layers: no folder includes one above it${allowed[*]:+ (${#allowed[@]} listed exceptions)}"
fi
exit $status
