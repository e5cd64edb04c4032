#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
#   scripts/setup.sh [--ci] [PACKAGE...]
# --ci adds what CI's checks use beyond that: clang and its sanitizer runtime
# (the clang and fuzz builds), Google Benchmark (bench/micro is compiled) and
# clang-format 14 (scripts/check-format.sh). Further packages may be named.
set -e
extra=""
if [ "${1:-}" = "--ci" ]; then
    shift
    extra="clang libclang-rt-14-dev libbenchmark-dev clang-format-14"
fi
need=""
for p in cmake g++ make libgtest-dev libcli11-dev nlohmann-json3-dev uudeview hfsutils attr jq ncompress lhasa $extra "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi
