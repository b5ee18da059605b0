#!/usr/bin/env bash
# The README's main job, on a fresh Debian machine as root: installs what is
# missing, builds, then runs KELVOR.exe under Wine with the console user
# interface attached (scripts/demo.ui): it prints the engine's reports and
# the channels KELVOR serves, sends the first frame and closes the window.
#
#   scripts/demo.sh [BUILD_DIR]     (default: build)
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-"$top/build"}
install="$build/install"

"$here/setup.sh"
"$here/build.sh" "$build"

. "$here/wine_env.sh"
# A prefix of its own, so the demo never stops a test bed's server.
wine_prepare_prefix "$build/wineprefix-demo" null
trap wine_stop_server EXIT
trap 'exit 130' INT TERM
wine_start_server "$build"

# Wine sees the Linux file system as drive Z:.
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }

log="$build/demo.log"
status=0
"$WINE" "$build/tests/kelvor_ui.exe" \
  -e "path-prefix $(winpath "$install/tools")" \
  -e "start $(winpath "$install/KELVOR.exe")" \
  -f "$(winpath "$here/demo.ui")" </dev/null 2>&1 | tr -d '\r' | tee "$log" || status=$?

echo "---- channels KELVOR serves"
sed -n 's/^report set_handler "\(.*\)"$/  \1/p' "$log"
echo "---- KELVOR's exit code: $(sed -n 's/^exit //p' "$log" | tail -1)"
exit $status
