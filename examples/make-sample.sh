#!/bin/sh
# Rebuilds examples/sample.hmp from examples/sample.desc with the writer.
# Usage: examples/make-sample.sh [path/to/hmpwrite]   (default: build/hmpwrite)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
hmpwrite=${1:-$here/../build/hmpwrite}
"$hmpwrite" -f "$here/sample.desc" -o "$here/sample.hmp"
