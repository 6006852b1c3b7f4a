#!/usr/bin/env bash
# Idle CPU of the program against a bare poller: five simulated panels whose replies do not change
# but for the panels' clocks,
# the program on a virtual display (main window and the five unit windows open, a screen reader's
# accessibility bus up) and bench/idle/bare_poller.cpp polling the same panels on the same 700 ms tick.
# After a warm-up, the CPU time each spends over the same interval is reported: user + system time
# from /proc/PID/stat (clock ticks, all threads) and, finer, the nanoseconds on the CPU of its threads
# from /proc/PID/task/*/schedstat.
# With --gui-poller the bare poller's windowed form (bare-poller --gui) stands in for the program: what
# any program with a window pays on this display.
#   measure.sh [--seconds S] [--warmup S] [--build DIR] [--program PATH] [--no-windows] [--no-a11y]
#              [--gui-poller] [--mqtt]
# With --mqtt the program also runs its MQTT bridge (discovery on) to a Mosquitto of the script's own on
# a free loopback port.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../build
seconds=180
warmup=15
windows=1
a11y=1
program=
guipoller=0
mqtt=0
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --no-windows) windows=0; shift ;;
    --no-a11y) a11y=0; shift ;;
    --gui-poller) guipoller=1; shift ;;
    --mqtt) mqtt=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
program=${program:-$build/src/klimavox_kvu}
sim=$build/tools/panel-sim/panel-sim
poller=$build/bench/idle/bare-poller
for f in "$program" "$sim" "$poller"; do
  [ -x "$f" ] || { echo "missing $f (build klimavox_kvu, panel-sim and bare-poller)" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  local pids
  pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../../tests/support/display.sh
. "$here/../../tests/support/display.sh"
start_display "$work" 1600x1200x24

# Panels on an address block of their own (the port is fixed by the protocol).
block="127.$((80 + $$ % 40)).$((1 + $$ % 200))"
"$sim" --panels 5 --base-address "$block.1" --control-port 0 >"$work/sim.log" 2>&1 &
for _ in $(seq 100); do
  grep -q '^panel-sim control' "$work/sim.log" 2>/dev/null && break
  sleep 0.1
done
# Idle panels: the simulator's rooms at rest, so that only the panels' clocks change (once a minute).
# Left alone, panel 1's humidifier switches every half minute and the rooms warm up to their set-points.
control=$(awk '/^panel-sim control/{print $3}' "$work/sim.log")
{
  echo "panel 1 set humidifier off"
  echo "panel 1 set hum 35"
  for n in 1 3 5; do echo "panel $n set temp 21"; done
} | nc -q1 127.0.0.1 "$control" >/dev/null

mkdir -p "$work/data"
{
  echo "[Options]"
  echo "nAHU=5"
  IFS=. read -r o1 o2 o3 <<<"$block"
  for n in 1 2 3 4 5; do
    echo "IPInt1_$n=$o1"; echo "IPInt2_$n=$o2"; echo "IPInt3_$n=$o3"; echo "IPInt4_$n=$n"
    echo "IsShowSolo$n=$windows"
  done
} >"$work/data/klimavox_kvu.ini"

if [ "$mqtt" = 1 ]; then
  mqtt_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # shellcheck source=../../tests/support/broker.sh
  . "$here/../../tests/support/broker.sh"
  start_broker "$work/mosquitto" "$mqtt_port"
  printf '[MQTT]\nIsMQTT=1\nMQTTHost=127.0.0.1\nMQTTPort=%s\nMQTTClientId=klimavox-measure\nMQTTBaseTopic=klimavox/measure\n' \
    "$mqtt_port" >>"$work/data/klimavox_kvu.ini"
fi

export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
if [ "$a11y" = 1 ]; then
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
fi

# Both run in one session bus (with the accessibility bus when asked), started together.
dbus-run-session -- bash -c '
  set -u
  work=$1 program=$2 poller=$3 block=$4 seconds=$5 warmup=$6 a11y=$7 guipoller=$8
  [ "$a11y" = 1 ] && { /usr/libexec/at-spi-bus-launcher --launch-immediately & }
  if [ "$guipoller" = 1 ]; then
    "$poller" --gui --panels 5 --base-address "$block.1" >"$work/program.log" 2>&1 &
  else
    "$program" --data-dir "$work/data" >"$work/program.log" 2>&1 &
  fi
  prog=$!
  "$poller" --panels 5 --base-address "$block.1" >"$work/poller.out" 2>&1 &
  poll=$!
  sleep "$warmup"
  ticks() { awk "{print \$14 + \$15}" "/proc/$1/stat"; }
  nanos() { cat /proc/$1/task/*/schedstat | awk "{s += \$1} END {printf \"%d\", s}"; }
  p0=$(ticks $prog); b0=$(ticks $poll); pn0=$(nanos $prog); bn0=$(nanos $poll); t0=$(date +%s.%N)
  sleep "$seconds"
  p1=$(ticks $prog); b1=$(ticks $poll); pn1=$(nanos $prog); bn1=$(nanos $poll); t1=$(date +%s.%N)
  kill $poll; wait $poll 2>/dev/null || true
  kill $prog; wait $prog 2>/dev/null || true
  [ "$a11y" = 1 ] && kill %1 2>/dev/null
  echo "$p0 $p1 $b0 $b1 $t0 $t1 $pn0 $pn1 $bn0 $bn1" >"$work/figures"
' bash "$work" "$program" "$poller" "$block" "$seconds" "$warmup" "$a11y" "$guipoller"

read -r p0 p1 b0 b1 t0 t1 pn0 pn1 bn0 bn1 <"$work/figures"
replies=$(awk '/^replies/{print $2}' "$work/poller.out")
awk -v p="$((p1 - p0))" -v b="$((b1 - b0))" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
  -v pn="$((pn1 - pn0))" -v bn="$((bn1 - bn0))" -v replies="${replies:-0}" -v windows="$windows" \
  -v a11y="$a11y" -v guipoller="$guipoller" 'BEGIN {
  wall = t1 - t0
  printf "interval %.1f s after the warm-up; unit windows %s; accessibility bus %s\n", wall,
    windows ? "open" : "closed", a11y ? "up" : "off"
  printf "%s %.2f s CPU (stat), %.3f s (schedstat), %.3f %% of one core\n",
    guipoller ? "gui poller  " : "program     ", p / hz, pn / 1e9,
    100 * pn / 1e9 / wall
  printf "bare poller  %.2f s CPU (stat), %.3f s (schedstat), %.3f %% of one core; %d replies in its run\n",
    b / hz, bn / 1e9, 100 * bn / 1e9 / wall, replies
  if (bn > 0) printf "%s / poller = %.2f (schedstat)\n", guipoller ? "gui poller" : "program", pn / bn
}'
