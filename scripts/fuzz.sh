#!/usr/bin/env bash
# Builds the libFuzzer targets of the pure parsers for this host (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs them all at once,
# each from its seed corpus, for a fixed budget.
#
#   scripts/fuzz.sh [--time SECONDS] [--runs N] [--build DIR] [TARGET...]
#
# --time: seconds per target (default 20); --runs: executions per target
# instead; with both, a target stops at whichever comes first. The build
# folder (default build-fuzz beside build) is apart from the mingw build.
# Prints, per target, the executions and the findings; a finding's input is
# kept in DIR/findings/TARGET/. Exits 1 when any target found something or
# did not run.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
budget=()
build="$top/build-fuzz"
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) budget+=(-max_total_time="$2"); shift 2 ;;
    --runs) budget+=(-runs="$2"); shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#budget[@]} -gt 0 ] || budget=(-max_total_time=20)
[ ${#targets[@]} -gt 0 ] ||
  targets=(share_links url_decode hysteria2_yaml json_scan route_print standard_codec
           openvpn_profile endpoint_list pigeon_codec gateway_status
           wireguard_text openvpn_commands route_dump_lines connect_markers control_protocol
           command_args log_escape)

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$build"
cmake -S "$top/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log" >&2; exit 1; }

# Each run starts from the seeds of the unit tables in a fresh corpus, so a
# CI run does not depend on what an earlier run left.
rm -rf "$build/corpus" "$build/findings" "$build/logs"
python3 "$top/tests/fuzz/seeds.py" "$build/corpus" || exit 1
mkdir -p "$build/logs"
# A small quarantine keeps use-after-free detection and spares the page
# faults of ASan's default 256 MB one, which cost most of the speed here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
for t in "${targets[@]}"; do
  mkdir -p "$build/findings/$t" "$build/corpus/$t"
  "$build/fuzz_$t" "${budget[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" >"$build/logs/$t.log" 2>&1 &
done
wait

failed=0
printf '%-16s %12s %10s  %s\n' target executions findings "first finding"
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  # A slow unit is the scheduler's doing on a busy machine, not a finding;
  # a real hang ends in a timeout- file, which counts.
  found=$(find "$build/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
  what=$(grep -m1 -E 'property failed|ERROR: (AddressSanitizer|libFuzzer)|runtime error' "$build/logs/$t.log" || true)
  printf '%-16s %12s %10s  %s\n' "$t" "${runs:-none}" "$found" "$what"
  if [ -z "$runs" ] || [ "$found" -gt 0 ]; then failed=1; fi
done
[ $failed -eq 0 ] || echo "fuzz: see $build/logs and $build/findings" >&2
exit $failed
