#!/usr/bin/env bash
# Runs one in-process test binary under Wine in the test bed's own prefix
# (tests that need a machine of their own go through wine_lane_run.sh).
#
#   wine_test_run.sh BUILD_DIR PROGRAM [ARGUMENTS...]
#
# The output goes through a file, so that no Wine child left behind can
# hold ctest's pipe, and a failure says how the process ended. A run that
# died before it began any test is run once more (see wine_env.sh).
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
  [ $attempt = 1 ] && wine_test_never_began "$output" $rc || break
  wine_note_rerun "$build" "$name" $rc $took
done
[ $rc -ne 0 ] && echo "wine_test_run: $name ended with exit code $rc after $took ms"
exit $rc
