#!/usr/bin/env bash
# The Hysteria2 connection benchmark (docs/benchmark.md): builds when needed,
# then runs tests/kelvor_bench.exe under Wine in a prefix of its own and
# prints its table.
#
#   scripts/bench.sh [BUILD_DIR] [IDLE_SECONDS]   (default: build, 60)
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-"$top/build"}
idle=${2:-60}

"$here/setup.sh"
"$here/build.sh" "$build"
build=$(cd "$build" && pwd)

. "$here/wine_env.sh"
# A prefix of its own, so the benchmark never stops a test bed's server.
wine_prepare_prefix "$build/wineprefix-bench" null
trap wine_stop_server EXIT
trap 'exit 130' INT TERM
wine_start_server "$build"

cd "$build/tests"
"$WINE" ./kelvor_bench.exe --idle-seconds "$idle" </dev/null 2>&1 | tr -d '\r'
