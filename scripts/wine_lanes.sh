# Test lanes for the Wine test bed. Source it after wine_env.sh, then:
#
#   lanes_open BUILD_DIR COUNT   opens COUNT lanes and writes ctest's resource
#                                file, BUILD_DIR/lanes/resources.json
#   lanes_open_plain BUILD_DIR ID PREFIX
#                                one lane without a namespace, in a prefix the
#                                caller has prepared and serves (the x11 run)
#   lanes_report BUILD_DIR       each lane's test count and wall time
#   lanes_close                  stops every lane's wineserver and namespace
#
# A lane is a Linux network namespace of its own (its own loopback, so the
# engines' fixed ports never clash; Wine's GetExtendedTcpTable and
# GetAdaptersAddresses read only that namespace), a Wine prefix of its own
# (HKCU, the data folder, the single-instance mutex, services) and a
# wineserver started inside the namespace. A sleeping process holds the
# namespace open; everything of the lane enters it with nsenter.
#
# ctest hands each test that asks for one (RESOURCE_GROUPS, see
# cmake/googletest.cmake) a lane of its own for the test's whole run, and
# scripts/wine_lane_run.sh runs the test inside it. Tests that bind the
# engines' loopback ports also take a "loopback" slot: with namespaces every
# lane has one; where namespaces are refused, the lanes share the test bed's
# loopback and its single slot makes those tests run one at a time, as they
# always did.

lanes_holders=""
lanes_prefixes=""

# lanes_hold: prints the pid of a new sleeping process in a network namespace
# of its own with its loopback up; fails when the machine refuses.
lanes_hold() {
  local mine pid i
  mine=$(readlink /proc/self/ns/net)
  unshare --net sleep infinity >/dev/null 2>&1 </dev/null &
  pid=$!
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" != "$mine" ] && break
    sleep 0.05
  done
  if [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$mine" ] ||
     ! nsenter --net="/proc/$pid/ns/net" ip link set lo up >/dev/null 2>&1; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  echo "$pid"
}

# lanes_write_lane DIR PREFIX NETNS_PID
lanes_write_lane() {
  mkdir -p "$1"
  rm -rf "$1/adapters" "$1/tests.log"
  printf 'LANE_PREFIX=%q\nLANE_NETNS_PID=%q\n' "$2" "$3" >"$1/lane.env"
  : >"$1/tests.log"
}

# lanes_write_resources FILE LOOPBACK_SLOTS ID...
lanes_write_resources() {
  local file=$1 slots=$2 id sep=""
  shift 2
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"lanes": ['
    for id in "$@"; do
      printf '%s{"id": "%s", "slots": 1}' "$sep" "$id"
      sep=", "
    done
    printf '], "loopback": [{"id": "0", "slots": %d}]}]}\n' "$slots"
  } >"$file"
}

lanes_open() {
  local build=$1 count=$2 i pid ids="" namespaces=1
  local dir="$build/lanes"
  rm -rf "$dir"
  mkdir -p "$dir"
  local -a pids=()
  for i in $(seq 0 $((count - 1))); do
    if pid=$(lanes_hold); then
      pids[i]=$pid
      lanes_holders="$lanes_holders $pid"
    else
      namespaces=0
      break
    fi
  done
  if [ $namespaces = 0 ]; then
    for pid in $lanes_holders; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    lanes_holders=""
    pids=()
    echo "wine_lanes: this machine refuses network namespaces (unshare --net needs root):" \
         "$count lanes share one loopback, so the tunnel end-to-end tests run one at a time" >&2
  fi
  # Prefixes are made once per build folder, in parallel (a new one takes
  # several seconds); each server is started inside its lane.
  local -a starting=()
  for i in $(seq 0 $((count - 1))); do
    local prefix="$build/wineprefix-lane$i"
    lanes_write_lane "$dir/$i" "$prefix" "${pids[i]:-}"
    lanes_prefixes="$lanes_prefixes $prefix"
    ids="$ids $i"
    lanes_in "${pids[i]:-}" bash -c '. "$1"; wine_bring_up "$2" null "$3"' \
      _ "$lanes_here/wine_env.sh" "$prefix" "$build" </dev/null &
    starting+=($!)
  done
  # Only these: the caller's own server keeps a background child for good.
  wait "${starting[@]}"
  # shellcheck disable=SC2086
  lanes_write_resources "$dir/resources.json" "$([ $namespaces = 1 ] && echo "$count" || echo 1)" $ids
  if [ $namespaces = 1 ]; then
    echo "wine_lanes: $count lanes, each with its own network namespace, Wine prefix and wineserver"
  fi
}

lanes_open_plain() {
  local build=$1 id=$2 prefix=$3
  local dir="$build/lanes"
  rm -rf "$dir"
  mkdir -p "$dir"
  lanes_write_lane "$dir/$id" "$prefix" ""
  lanes_write_resources "$dir/resources.json" 1 "$id"
}

# lanes_in NETNS_PID COMMAND...: runs the command in the lane's namespace
# (in the caller's when the pid is empty).
lanes_in() {
  local pid=$1
  shift
  if [ -n "$pid" ]; then
    nsenter --net="/proc/$pid/ns/net" -- "$@"
  else
    "$@"
  fi
}

lanes_close() {
  local prefix pid
  for prefix in $lanes_prefixes; do WINEPREFIX="$prefix" wine_stop_server; done
  for pid in $lanes_holders; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  lanes_prefixes=""
  lanes_holders=""
}

# Each line of a lane's tests.log: start and end (ms since 1970), exit
# code, test name. Wall time is first start to last end.
lanes_report() {
  local build=$1 log id
  for log in "$build"/lanes/*/tests.log; do
    [ -f "$log" ] || continue
    id=$(basename "$(dirname "$log")")
    awk -v id="$id" '
      { n++; if (first == "" || $1 < first) first = $1; if ($2 > last) last = $2;
        busy += $2 - $1; if ($3 != 0) failed++ }
      END { if (n == 0) { printf "lane %s: no tests\n", id; exit }
            printf "lane %s: %d tests, %.1f s wall, %.1f s busy%s\n", id, n,
                   (last - first) / 1000, busy / 1000, failed ? sprintf(", %d failed", failed) : "" }' "$log"
  done
}

lanes_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
