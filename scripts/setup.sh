#!/usr/bin/env bash
# Installs what building and testing KELVOR needs on Debian, when missing.
set -eu
# clang and its compiler runtime (libFuzzer, the sanitizers) build the host
# fuzz targets of scripts/fuzz.sh.
pkgs="cmake make g++-mingw-w64-x86-64-posix wine64 googletest xvfb xauth python3-yaml clang libclang-rt-dev"
missing=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
