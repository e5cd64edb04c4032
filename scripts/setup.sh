#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
set -e
need=""
for p in cmake g++ make libgtest-dev libcli11-dev nlohmann-json3-dev uudeview hfsutils "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi
