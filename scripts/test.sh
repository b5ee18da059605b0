#!/usr/bin/env bash
# Fresh Debian machine, as root: installs what is needed, builds, and runs
# every test under the Wine test bed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
"$top/scripts/fuzz.sh" --time 20
exec "$top/scripts/wine_test_bed.sh" "$top/build"
