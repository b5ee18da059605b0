#!/usr/bin/env bash
# The Wine test bed: runs ctest over a build folder under Wine.
#
#   scripts/wine_test_bed.sh BUILD_DIR [ctest arguments...]
#
# Makes (once) a Wine prefix inside the build folder, set to Windows 10 with
# the null graphics driver, starts a persistent wineserver, warms it, runs
# ctest and always stops the server, also when tests fail or the run is
# interrupted. Tests that need a machine of their own (end-to-end tests, and
# in-process tests that change HKCU or the data folder) run side by side in
# lanes (scripts/wine_lanes.sh): a network namespace, prefix and server each.
# KELVOR_TEST_LANES sets the number of lanes; by default it follows the
# cores. ctest's -j defaults to the lanes plus two; a -j given here wins.
# Tests labelled "x11" need a real screen: they run afterwards in a prefix
# whose graphics driver is x11, under Xvfb with a large screen.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: wine_test_bed.sh BUILD_DIR [ctest args]}" && pwd)
shift
. "$here/wine_env.sh"
. "$here/wine_lanes.sh"

# with_server COMMAND...: runs the command with a warm persistent wineserver
# for the current prefix and stops it, and every lane, afterwards whatever
# happens.
with_server() {
  local main=$WINEPREFIX
  trap 'lanes_close; WINEPREFIX=$main wine_stop_server' EXIT
  trap 'exit 130' INT TERM
  wine_start_server "$build"
  "$@"
  local rc=$?
  lanes_close
  WINEPREFIX=$main wine_stop_server
  trap - EXIT INT TERM
  return $rc
}

# The tests of this selection that ask for a lane.
lane_tests() {
  (cd "$build" && ctest -N --show-only=json-v1 "$@" 2>/dev/null) | python3 -c '
import json, sys
try:
    tests = json.load(sys.stdin).get("tests", [])
except ValueError:
    tests = []
print(sum(1 for t in tests
          if any(p.get("name") == "RESOURCE_GROUPS" for p in t.get("properties", []))))'
}

# Three lanes for every four cores: more lanes overload the machine, since a
# KELVOR start launches some seventy processes, and with the longest tests
# started first (see scripts/test_costs.py) twelve lanes on eight cores made
# timed end-to-end waits fail.
lane_count() {
  local cores
  cores=$(nproc)
  local count=${KELVOR_TEST_LANES:-$(( cores * 3 / 4 ))}
  [ "$count" -ge 2 ] 2>/dev/null || count=2
  [ "$count" -gt "$1" ] && count=$1
  [ "$count" -ge 1 ] || count=1
  echo "$count"
}

run_ctest() {
  local selected lanes
  selected=$(lane_tests "$@")
  if [ "${selected:-0}" -gt 0 ]; then
    lanes=$(lane_count "$selected")
    lanes_open "$build" "$lanes"
  else
    lanes=0
    lanes_open_plain "$build" 0 "$WINEPREFIX"
  fi
  # Longest first also on a fresh build: see scripts/test_costs.py.
  (cd "$build" && ctest -N --show-only=json-v1 2>/dev/null) |
    python3 "$here/test_costs.py" seed "$build" "$here/../tests/test_costs.txt"
  local started=$SECONDS
  (cd "$build" && ctest --output-on-failure --resource-spec-file "$build/lanes/resources.json" \
    -j"$((lanes + 2))" "$@")
  local rc=$?
  [ "$lanes" -gt 0 ] && { echo "test lanes ($((SECONDS - started)) s for the whole ctest run):"; lanes_report "$build"; }
  if [ -s "$build/lanes/reruns.log" ]; then
    echo "run once more:"
    sed 's/^/  /' "$build/lanes/reruns.log"
  fi
  return $rc
}

if [ "${KELVOR_TEST_BED_X11:-}" = 1 ]; then
  # Inner run, already under Xvfb: one lane, the x11 prefix itself.
  wine_prepare_prefix "$build/wineprefix-x11" x11
  lanes_open_plain "$build" x11 "$WINEPREFIX"
  cd "$build" && with_server ctest --output-on-failure \
    --resource-spec-file "$build/lanes/resources.json" -L x11 "$@"
  exit $?
fi

wine_prepare_prefix "$build/wineprefix" null
with_server run_ctest -LE x11 "$@"
rc=$?

if [ -n "$(cd "$build" && ctest -N -L x11 "$@" 2>/dev/null | grep -E '^ *Test +#')" ]; then
  KELVOR_TEST_BED_X11=1 xvfb-run -a -s "-screen 0 2560x1440x24" "$here/wine_test_bed.sh" "$build" "$@"
  rc2=$?
  [ $rc -eq 0 ] && rc=$rc2
fi
exit $rc
