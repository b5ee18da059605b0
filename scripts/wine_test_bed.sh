#!/usr/bin/env bash
# The Wine test bed: runs ctest over a build folder under Wine.
#
#   scripts/wine_test_bed.sh BUILD_DIR [ctest arguments...]
#
# Makes (once) a Wine prefix inside the build folder, set to Windows 10 with
# the null graphics driver, starts a persistent wineserver, warms it, runs
# ctest and always stops the server, also when tests fail or the run is
# interrupted. Tests labelled "x11" need a real screen: they run in a second
# prefix whose graphics driver is x11, under Xvfb with a large screen.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: wine_test_bed.sh BUILD_DIR [ctest args]}" && pwd)
shift
. "$here/wine_env.sh"

# In-process tests that change HKCU or the data folder, and end-to-end
# tests that bring no tunnel up, run in prefixes of their own beside the
# tunnel tests (see cmake/googletest.cmake).
side_prefixes="$build/wineprefix-unit $build/wineprefix-quiet"
stop_side_servers() {
  local prefix
  for prefix in $side_prefixes; do WINEPREFIX="$prefix" wine_stop_server; done
}

# with_server COMMAND...: runs the command with a warm persistent wineserver
# for the current prefix and stops the server afterwards whatever happens
# (the side prefixes' too, when they run).
with_server() {
  trap 'wine_stop_server; stop_side_servers' EXIT INT TERM
  wine_start_server "$build"
  "$@"
  local rc=$?
  wine_stop_server
  trap - EXIT INT TERM
  return $rc
}

if [ "${KELVOR_TEST_BED_X11:-}" = 1 ]; then
  # Inner run, already under Xvfb.
  wine_prepare_prefix "$build/wineprefix-x11" x11
  cd "$build" && with_server ctest --output-on-failure -L x11 "$@"
  exit $?
fi

trap stop_side_servers EXIT INT TERM
for prefix in $side_prefixes; do
  wine_prepare_prefix "$prefix" null
  wine_start_server "$build"
done

wine_prepare_prefix "$build/wineprefix" null
(cd "$build" && with_server ctest --output-on-failure -LE x11 "$@")
rc=$?
stop_side_servers
trap - EXIT INT TERM

if [ -n "$(cd "$build" && ctest -N -L x11 2>/dev/null | grep -E '^ *Test +#')" ]; then
  KELVOR_TEST_BED_X11=1 xvfb-run -a -s "-screen 0 2560x1440x24" "$here/wine_test_bed.sh" "$build" "$@"
  rc2=$?
  [ $rc -eq 0 ] && rc=$rc2
fi
exit $rc
