#!/usr/bin/env bash
# Runs one test binary under Wine in the lane that ctest gave it (see
# scripts/wine_lanes.sh): inside the lane's network namespace, with the
# lane's Wine prefix, and with the lane's adapter service while it runs.
#
#   wine_lane_run.sh BUILD_DIR PROGRAM [ARGUMENTS...]
#
# ctest names the lane in CTEST_RESOURCE_GROUP_0_LANES ("id:N,slots:1").
# Without one (ctest run by hand, without the test bed's resource file) the
# test runs in the caller's prefix, one such test at a time.
#
# Adapters: a test may ask its lane for a real TUN device by writing
# "NAME.want" holding "ADDRESS/PREFIX" into the folder named by
# KELVOR_LANE_ADAPTERS; the service creates it inside the namespace and
# answers "NAME.up", or "NAME.failed" with the reason. "NAME.drop" removes
# it again ("NAME.dropped"). Whatever the test leaves is removed when it ends.
#
# A failed run is run once more, as wine_test_run.sh does and for the same
# reason (Wine's cmd.exe failing a command on a loaded machine), and the
# test bed lists it at its end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
. "$here/wine_env.sh"

case " $* " in
  *" --gtest_list_tests "*) exec "$WINE" "$@" ;;
esac

lane=${CTEST_RESOURCE_GROUP_0_LANES:-}
if [ -z "$lane" ]; then
  exec flock "$build/.lanes-serial.lock" "$WINE" "$@"
fi
lane=${lane#id:}
lane=${lane%%,*}
lane_dir="$build/lanes/$lane"
. "$lane_dir/lane.env"
export WINEPREFIX="$LANE_PREFIX" KELVOR_TEST_LANE="$lane"

in_lane() {
  if [ -n "$LANE_NETNS_PID" ]; then
    nsenter --net="/proc/$LANE_NETNS_PID/ns/net" -- "$@"
  else
    "$@"
  fi
}

adapters="$lane_dir/adapters"
rm -rf "$adapters"
mkdir -p "$adapters"
# Only a lane with a namespace of its own offers adapters: in a shared one
# they would show in every lane.
[ -n "$LANE_NETNS_PID" ] && export KELVOR_LANE_ADAPTERS="Z:${adapters//\//\\}"

# Names and addresses reach ip as single checked words.
valid_name() { [[ $1 =~ ^[A-Za-z0-9_.-]{1,15}$ ]]; }
valid_address() { [[ $1 =~ ^([0-9]{1,3}\.){3}[0-9]{1,3}/[0-9]{1,2}$ ]]; }

add_adapter() {
  local name=$1 address=$2 out
  if [ -z "$LANE_NETNS_PID" ]; then
    echo "this lane has no network namespace of its own" >"$adapters/$name.failed"
    return
  fi
  if ! valid_name "$name" || ! valid_address "$address"; then
    echo "refused: name or address not of the plain form" >"$adapters/$name.failed"
    return
  fi
  if grep -qx -- "$name" "$lane_dir/adapters.made" 2>/dev/null; then
    echo "refused: this test already has an adapter named $name" >"$adapters/$name.failed"
    return
  fi
  if out=$(in_lane ip tuntap add dev "$name" mode tun 2>&1 &&
           in_lane ip addr add "$address" dev "$name" 2>&1 &&
           in_lane ip link set "$name" up 2>&1); then
    echo "$name" >>"$lane_dir/adapters.made"
    echo "$address" >"$adapters/$name.up"
    echo "made $name $address" >>"$lane_dir/adapters.log"
  else
    in_lane ip link del "$name" >/dev/null 2>&1
    echo "$out" >"$adapters/$name.failed"
    echo "failed $name $address: $out" >>"$lane_dir/adapters.log"
  fi
}

serve_adapters() {
  local request name
  while :; do
    for request in "$adapters"/*.want "$adapters"/*.drop; do
      [ -f "$request" ] || continue
      name=$(basename "$request")
      name=${name%.*}
      case "$request" in
        *.want) add_adapter "$name" "$(tr -d ' \r\n' <"$request")" ;;
        *.drop) valid_name "$name" && in_lane ip link del "$name" >/dev/null 2>&1
                rm -f "$adapters/$name.up"
                : >"$adapters/$name.dropped" ;;
      esac
      rm -f "$request"
    done
    sleep 0.1
  done
}

# Wine keeps listing every adapter it has once seen (without its address)
# for as long as the server runs, so after a test that made adapters the
# lane's server starts afresh: the next test sees only what is there.
remove_adapters() {
  local name
  [ -f "$lane_dir/adapters.made" ] || return 0
  while read -r name; do
    valid_name "$name" && in_lane ip link del "$name" >/dev/null 2>&1
  done <"$lane_dir/adapters.made"
  rm -f "$lane_dir/adapters.made"
  in_lane bash -c '. "$1"; wine_stop_server; wine_start_server "$2"' _ "$here/wine_env.sh" "$build" \
    </dev/null >/dev/null 2>&1
}

# The test's output goes through a file, not straight to ctest: a Wine child
# that the test terminated while it was still starting can linger and keep
# its copy of the output open, and ctest would wait for it until its
# time-out although the test had ended.
output="$lane_dir/test-output.txt"
server=""
test_pid=""
finish() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  remove_adapters
  [ -f "$output" ] && cat "$output"
  rm -f "$output"
}
trap 'finish; exit 143' TERM INT
# What a test that was killed outright left in the lane.
remove_adapters
serve_adapters </dev/null >/dev/null 2>&1 &
server=$!

name=""
for arg in "$@"; do
  case "$arg" in --gtest_filter=*) name=${arg#--gtest_filter=} ;; esac
done
name=${name:-$(basename "$1")}
for attempt in 1 2; do
  started=$(date +%s%3N)
  in_lane "$WINE" "$@" >"$output" 2>&1 &
  test_pid=$!
  wait "$test_pid"
  rc=$?
  test_pid=""
  ended=$(date +%s%3N)
  [ $attempt = 1 ] && [ $rc -ne 0 ] || break
  cat "$output"
  wine_note_rerun "$build" "$name" $rc $((ended - started)) "$output"
  remove_adapters
done
finish
[ $rc -ne 0 ] && echo "wine_lane_run: $name ended with exit code $rc after $((ended - started)) ms in lane $lane"
echo "$started $ended $rc $name" >>"$lane_dir/tests.log"
exit $rc
