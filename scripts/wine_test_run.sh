#!/usr/bin/env bash
# Runs one in-process test binary under Wine in the test bed's own prefix
# (tests that need a machine of their own go through wine_lane_run.sh).
#
#   wine_test_run.sh BUILD_DIR PROGRAM [ARGUMENTS...]
#
# The output goes through a file, so that no Wine child left behind can
# hold ctest's pipe, and a failure says how the process ended.
#
# A failed run is run once more, and the test bed's summary names it. On
# a fully loaded machine Wine's own cmd.exe now and then fails a command
# that never reaches our code: it reports a program on PATH as unknown
# (exit 9009), or the program's redirected output is lost, once in some
# hundreds of commands. A fault of ours that fails every time still fails,
# and one that fails now and then still shows in the summary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
. "$here/wine_env.sh"

case " $* " in
  *" --gtest_list_tests "*) exec "$WINE" "$@" ;;
esac

name=$(basename "$1")
for arg in "$@"; do
  case "$arg" in --gtest_filter=*) name=${arg#--gtest_filter=} ;; esac
done
output=$(mktemp "$build/.test-output.XXXXXX")
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  started=$(date +%s%3N)
  "$WINE" "$@" >"$output" 2>&1 </dev/null
  rc=$?
  took=$(( $(date +%s%3N) - started ))
  cat "$output"
  [ $attempt = 1 ] && [ $rc -ne 0 ] || break
  wine_note_rerun "$build" "$name" $rc $took "$output"
done
[ $rc -ne 0 ] && echo "wine_test_run: $name ended with exit code $rc after $took ms"
exit $rc
