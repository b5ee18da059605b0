# Wine set-up shared by the test bed and the demo. Source it, then:
#
#   wine_prepare_prefix PREFIX DRIVER  makes PREFIX once (Windows 10, graphics
#                                      driver null or x11) and selects it
#   wine_start_server BUILD_DIR        persistent wineserver, warmed, with the
#                                      desktop held open by BUILD_DIR's keeper
#   wine_bring_up PREFIX DRIVER BUILD_DIR  both of the above, checked, and
#                                      the prefix made again once if it fails
#   wine_stop_server                   stops the server and everything in it
#
# Whoever starts the server stops it, from a trap, so that it also goes when
# a run fails or is interrupted. Every Wine process started in the
# background has its output on /dev/null: one holding the caller's stdout
# would keep a CI pipe open until its time limit.

export WINEDEBUG=-all
# Without winedbg.exe=d a crashing program sometimes exits 0.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_prepare_prefix() {
  export WINEPREFIX="$1"
  if [ ! -f "$WINEPREFIX/.kelvor-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 </dev/null
    "$WINE" winecfg /v win10 >/dev/null 2>&1 </dev/null
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$2" /f >/dev/null 2>&1 </dev/null
    "$WINESERVER" -w
    # A boot cut short (a loaded machine, a full disk) leaves a prefix
    # without its registry: it must not pass for a ready one.
    [ -f "$WINEPREFIX/system.reg" ] && touch "$WINEPREFIX/.kelvor-ready"
  fi
}

wine_start_server() {
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null
  "$WINE" cmd.exe /C exit >/dev/null 2>&1 </dev/null
  local keeper="$1/tests/kelvor_desktop_keeper.exe"
  [ -f "$keeper" ] || return 0
  local ready="$WINEPREFIX/.desktop-ready"
  rm -f "$ready"
  "$WINE" "$keeper" "Z:${ready//\//\\}" >/dev/null 2>&1 </dev/null &
  local i
  for i in $(seq 100); do
    [ -f "$ready" ] && return 0
    sleep 0.1
  done
  echo "wine_env: the desktop keeper did not come up" >&2
}

# wine_bring_up PREFIX DRIVER BUILD_DIR: a prepared prefix with a warm
# server that runs a program. A prefix that fails is made again once, so
# one bad boot does not fail every test of a lane.
wine_bring_up() {
  local attempt
  for attempt in 1 2; do
    wine_prepare_prefix "$1" "$2"
    wine_start_server "$3"
    if [ -f "$1/.kelvor-ready" ] && { [ ! -f "$3/tests/kelvor_desktop_keeper.exe" ] || [ -f "$1/.desktop-ready" ]; } &&
       "$WINE" cmd.exe /C exit >/dev/null 2>&1 </dev/null; then
      return 0
    fi
    wine_stop_server
    rm -rf "$1"
    [ $attempt = 1 ] && echo "wine_env: the prefix $1 did not come up; making it again" >&2
  done
  echo "wine_env: the prefix $1 did not come up twice: its tests will fail" >&2
  return 1
}

wine_stop_server() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  rm -f "$WINEPREFIX/.desktop-ready"
}

# wine_test_never_began OUTPUT_FILE EXIT_CODE: true when a GoogleTest binary
# failed before it announced a test. It flushes "[ RUN      ]" before every
# test body, so such a run never reached the code under test: the Wine
# process itself died while starting (seen once in a few thousand runs on a
# loaded machine, with no output at all).
wine_test_never_began() {
  [ "$2" -ne 0 ] && ! grep -q '^\[ RUN      \]' "$1" 2>/dev/null
}

# wine_note_rerun BUILD_DIR NAME EXIT_CODE MILLISECONDS OUTPUT_FILE: says
# so, in the test's output and in the list the test bed prints at its end,
# with whether the run died before it began any test. ctest shows no output
# of a test that passes on its second run, so the list also keeps the first
# run's failure lines (GoogleTest's "Failure" blocks, or its last lines
# when it has none).
wine_note_rerun() {
  local why="after a failed test"
  wine_test_never_began "$5" "$3" && why="before any test began"
  local line="$2: exit code $3 after $4 ms $why; run once more"
  echo "wine test bed: $line"
  local excerpt=""
  if [ -s "$5" ]; then
    local text
    text=$(tr -d '\r' <"$5")
    if grep -q ': Failure$' <<<"$text"; then
      excerpt=$(grep -A12 ': Failure$' <<<"$text" | head -n 60 | sed 's/^/    /')
    else
      excerpt=$(tail -n 20 <<<"$text" | sed 's/^/    /')
    fi
  fi
  mkdir -p "$1/lanes"
  # One write, so that tests ending at once do not interleave their lines.
  printf '%s\n%s' "$line" "${excerpt:+$excerpt
}" >>"$1/lanes/reruns.log"
}
