#!/usr/bin/env bash
# The connection benchmark (docs/benchmark.md): builds when needed, then
# runs tests/kelvor_bench.exe under Wine in a prefix of its own and prints
# its report.
#
#   scripts/bench.sh [BUILD_DIR] [kelvor_bench.exe arguments...]
#     e.g. scripts/bench.sh build --repeat 5        scripts/bench.sh build --cycles 100
#          scripts/bench.sh build --rows openvpn,gateway   (the other rows after Hysteria2)
#          scripts/bench.sh build --cycles 100 --rows singbox,gateway   (those rows cycle)
#
# KELVOR_BENCH_NAME=NAME gives the run a prefix of its own
# (BUILD_DIR/wineprefix-bench-NAME) and install folders named after it, so
# that several runs of one build go side by side, each in its namespace:
#     KELVOR_BENCH_NAME=ovpn scripts/bench.sh build --cycles 100 --rows openvpn
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-"$top/build"}
[ $# -gt 0 ] && shift

"$here/setup.sh"
"$here/build.sh" "$build"
build=$(cd "$build" && pwd)

. "$here/wine_env.sh"
. "$here/wine_lanes.sh"
# A prefix of its own, so the benchmark never stops a test bed's server, and
# a network namespace of its own where the machine allows, so the engine's
# fixed ports meet no one else's.
name=${KELVOR_BENCH_NAME:-}
case "$name" in
  "") prefix="$build/wineprefix-bench" ;;
  *[!A-Za-z0-9_-]*) echo "bench: KELVOR_BENCH_NAME takes letters, digits, - and _ only" >&2; exit 2 ;;
  *) prefix="$build/wineprefix-bench-$name"
     # Servers side by side repeat one another's process ids: the install
     # folders take the name instead (the test bed's lane variable).
     export KELVOR_TEST_LANE="bench-$name" ;;
esac
wine_prepare_prefix "$prefix" null
holder=$(lanes_hold) || holder=""
[ -n "$holder" ] || echo "bench: no network namespace of its own; the engine's ports are the machine's" >&2
cleanup() {
  wine_stop_server
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM
lanes_in "$holder" bash -c '. "$1"; wine_start_server "$2"' _ "$here/wine_env.sh" "$build" </dev/null

cd "$build/tests"
lanes_in "$holder" "$WINE" ./kelvor_bench.exe "$@" </dev/null 2>&1 | tr -d '\r'
