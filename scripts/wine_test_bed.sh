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

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
WINE=/usr/lib/wine/wine64
SERVER=/usr/lib/wine/wineserver

# prepare_prefix PREFIX GRAPHICS_DRIVER
prepare_prefix() {
  export WINEPREFIX="$1"
  if [ ! -f "$WINEPREFIX/.kelvor-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
    "$WINE" winecfg /v win10 >/dev/null 2>&1 </dev/null
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$2" /f >/dev/null 2>&1 </dev/null
    "$SERVER" -w
    touch "$WINEPREFIX/.kelvor-ready"
  fi
}

# with_server COMMAND...: runs the command with a warm persistent wineserver
# for the current prefix and stops the server afterwards whatever happens.
with_server() {
  # Output to /dev/null: a background process holding our stdout would keep
  # a CI pipe open until its time limit.
  "$SERVER" -p >/dev/null 2>&1 </dev/null
  trap '"$SERVER" -k >/dev/null 2>&1; "$SERVER" -w >/dev/null 2>&1' EXIT INT TERM
  "$WINE" cmd.exe /C exit >/dev/null 2>&1 </dev/null
  "$@"
  local rc=$?
  "$SERVER" -k >/dev/null 2>&1
  "$SERVER" -w >/dev/null 2>&1
  trap - EXIT INT TERM
  return $rc
}

if [ "${KELVOR_TEST_BED_X11:-}" = 1 ]; then
  # Inner run, already under Xvfb.
  prepare_prefix "$build/wineprefix-x11" x11
  cd "$build" && with_server ctest --output-on-failure -L x11 "$@"
  exit $?
fi

prepare_prefix "$build/wineprefix" null
(cd "$build" && with_server ctest --output-on-failure -LE x11 "$@")
rc=$?

if [ -n "$(cd "$build" && ctest -N -L x11 2>/dev/null | grep -E '^ *Test +#')" ]; then
  KELVOR_TEST_BED_X11=1 xvfb-run -a -s "-screen 0 2560x1440x24" "$here/wine_test_bed.sh" "$build" "$@"
  rc2=$?
  [ $rc -eq 0 ] && rc=$rc2
fi
exit $rc
