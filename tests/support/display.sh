# Sourced by the scripts that run windows on a virtual X display.
#   start_display WORK [SCREEN]
# Starts Xvfb on a display number the server chooses itself, so that parallel runs never collide,
# waits until it answers and exports DISPLAY. Its log is WORK/xvfb.log. The server is a job of the
# calling shell: the caller's cleanup ends it with its other jobs.
start_display() {
  local work=$1 screen=${2:-1280x1024x24}
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -wr -nolisten tcp >"$work/xvfb.log" 2>&1 &
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$work/display")"
  # The server answers before anything is started on it.
  for _ in $(seq 200); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
  done
}
