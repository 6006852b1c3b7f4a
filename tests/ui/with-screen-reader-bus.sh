#!/usr/bin/env bash
# Runs a window test command with a screen reader's view of the windows: a virtual X display and a
# private session bus with the accessibility bus, so that the toolkit sends its accessibility events.
#   with-screen-reader-bus.sh COMMAND [ARGS...]
set -euo pipefail
work=$(mktemp -d)
cleanup() {
  local pids
  pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../support/display.sh
. "$(cd "$(dirname "$0")" && pwd)/../support/display.sh"
start_display "$work"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
export KVU_SCREEN_READER_BUS=1
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  "$@"
  status=$?
  kill %1 2>/dev/null
  exit $status' bash "$@"
