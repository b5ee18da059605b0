#!/usr/bin/env bash
# Configures and builds KELVOR, the substitutes, the fakes and the tests
# into BUILD_DIR (default: build).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
