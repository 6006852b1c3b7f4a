# Sourced by the scripts that run a local MQTT broker beside the program.
#   start_broker DIR PORT
# Starts Mosquitto anonymous on 127.0.0.1:PORT with its configuration and log in DIR, as a job of the
# calling shell; BROKER_PID holds its process id for the caller's cleanup.
start_broker() {
  local dir=$1 port=$2
  mkdir -p "$dir"
  {
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous true"
    echo "persistence false"
    # Run as root, the broker would otherwise switch to the user "mosquitto".
    if [ "$(id -u)" -eq 0 ]; then echo "user root"; fi
  } >"$dir/mosquitto.conf"
  "$(PATH="$PATH:/usr/sbin" command -v mosquitto)" -c "$dir/mosquitto.conf" >"$dir/log" 2>&1 &
  BROKER_PID=$!
}
