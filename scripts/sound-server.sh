#!/usr/bin/env bash
# A private sound server for the tests that listen to the game: one null sink
# at 48 kHz float ("game"), whose monitor ("game.monitor") parec can record,
# and a unix socket of its own. Nothing from the user's own sound setup is
# read.
#
#   scripts/sound-server.sh start DIR [KIND]
#                                       # prints the address clients give in PULSE_SERVER
#   scripts/sound-server.sh remote DIR  # PipeWire: prints its own socket, for PIPEWIRE_REMOTE
#   scripts/sound-server.sh stop DIR    # whatever start started there
#   scripts/sound-server.sh stop-pulse DIR   # PipeWire: only pipewire-pulse
#   scripts/sound-server.sh start-pulse DIR  # PipeWire: pipewire-pulse again
#   scripts/sound-server.sh stop-session DIR # PipeWire: only wireplumber, so
#                                            # that no new stream is linked
#   scripts/sound-server.sh start-session DIR # PipeWire: wireplumber (again)
#
# pulseaudio (the default): PulseAudio itself, at unix:DIR/native.
# pipewire: Debian's PipeWire stack as a desktop runs it (pipewire,
# wireplumber and pipewire-pulse, with a session bus of their own), at
# unix:DIR/runtime/pulse/native; its own socket for PipeWire's clients is
# DIR/runtime/pipewire-0.
#
# The other layouts of players' desktops, each with a PulseAudio address for
# parec that the game does not find by itself:
# pipewire-nopulse: pipewire and wireplumber; pipewire-pulse serves only the
# recorder, at unix:DIR/recorder/native, so clients that look where
# PulseAudio's clients look find no server.
# pipewire-nosession: the same without wireplumber (start-session starts it):
# the sink is there, and nothing links a new stream to it.
# pulseaudio-beside-pipewire: PulseAudio at unix:DIR/runtime/pulse/native and
# a bare pipewire daemon at DIR/runtime/pipewire-0 with no session manager and
# no audio sink, as a desktop of 2022 runs one for screen sharing.
#
# PulseAudio's clients find it through PULSE_SERVER, PipeWire's through
# PIPEWIRE_REMOTE; the server never autospawns. Every process started is
# noted with its start time, and stopped only while that pid still is it.
set -euo pipefail

command="${1:-}"
dir="${2:-}"
kind="${3:-pulseaudio}"
usage() {
  echo "usage: $0 start DIR [pulseaudio|pipewire|pipewire-nopulse|pipewire-nosession|pulseaudio-beside-pipewire]" \
    "| remote DIR | stop DIR | stop-pulse DIR | start-pulse DIR | stop-session DIR | start-session DIR" >&2
  exit 2
}
if [ -z "$command" ] || [ -z "$dir" ]; then
  usage
fi

# waits until a PulseAudio client gets an answer at $1 and "game" is its
# default sink (on PipeWire, once wireplumber has chosen it); false after ten
# seconds.
answers() {
  for _ in $(seq 1 100); do
    if [ "$(PULSE_SERVER="$1" pactl get-default-sink 2>/dev/null)" = game ]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# waits until a PulseAudio client gets an answer at $1 at all; false after
# ten seconds.
answers_at_all() {
  for _ in $(seq 1 100); do
    if PULSE_SERVER="$1" pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# start_time PID: the process's start time since boot (in clock ticks), or
# nothing when there is no such process. The name in /proc/PID/stat may hold
# spaces and parentheses: the fields are counted after its last ')'.
start_time() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  echo "$stat" | cut -d ' ' -f 20
}

# note_pid FILE PID: PID and its start time, on a line of their own.
note_pid() {
  echo "$2 $(start_time "$2")" >>"$1"
}

# is_ours PID START: the process PID is still the one noted with START, not
# another that got its id since.
is_ours() {
  [ -n "$2" ] && [ "$(start_time "$1")" = "$2" ]
}

# stop_pids FILE: ends the processes listed in FILE (last started first),
# each only while it is still the process that was started.
stop_pids() {
  [ -f "$1" ] || return 0
  local pid start
  while read -r pid start; do
    if is_ours "$pid" "$start"; then
      kill "$pid" 2>/dev/null || true
    fi
  done < <(tac "$1")
  while read -r pid start; do
    for _ in $(seq 1 50); do
      is_ours "$pid" "$start" || break
      sleep 0.1
    done
    if is_ours "$pid" "$start"; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  done < <(tac "$1")
  rm -f "$1"
}

# The environment every process of the PipeWire stack runs in: its folders
# inside DIR, its own session bus, nothing of the user's.
stack_env=(-u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR -u WAYLAND_DISPLAY
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
  XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" DISPLAY=""
  DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus")

# The sink and the rates, as drop-ins over Debian's own configuration.
write_pipewire_config() {
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/config/wireplumber/main.lua.d" \
    "$dir/config/wireplumber/bluetooth.lua.d" "$dir/config/pipewire/pipewire-pulse.conf.d"
  rm -f "$dir/config/pipewire/pipewire-pulse.conf.d/recorder.conf"
  if [ "${1:-}" = bare ]; then
    # Debian's own configuration alone: no sink.
    rm -f "$dir/config/pipewire/pipewire.conf.d/game.conf"
    return 0
  fi
  if [ "${1:-}" = recorder ]; then
    mkdir -p "$dir/recorder"
    cat >"$dir/config/pipewire/pipewire-pulse.conf.d/recorder.conf" <<EOF
pulse.properties = {
    server.address = [ "unix:$dir/recorder/native" ]
}
EOF
  fi
  cat >"$dir/config/pipewire/pipewire.conf.d/game.conf" <<'EOF'
context.properties = {
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
}
context.objects = [
    {   factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = game
            node.description = game
            media.class = Audio/Sink
            audio.format = F32
            audio.rate = 48000
            audio.channels = 2
            audio.position = [ FL FR ]
            monitor.channel-volumes = true
            object.linger = true
        }
    }
]
EOF
  # No sound cards, cameras or Bluetooth to look for.
  cat >"$dir/config/wireplumber/main.lua.d/60-game.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
  cat >"$dir/config/wireplumber/bluetooth.lua.d/60-game.lua" <<'EOF'
bluez_monitor.enabled = false
EOF
}

# start_logged NAME COMMAND...: one process of the stack, its log in DIR.
start_logged() {
  local name="$1"
  shift
  env "${stack_env[@]}" "$@" </dev/null >"$dir/$name.log" 2>&1 &
  note_pid "$dir/pids" $!
}

# Either server runs its data threads at real-time priority but its main
# thread, which hands the clients' data on to them, at a raised nice level
# only; behind busy test processes that thread came late and the sink heard
# gaps that no client could prevent (on PulseAudio a plain client with 32 ms
# queued had ten in 20 s at load 11; on pipewire-pulse the game had 7 in a
# minute at load 12; none with this). Where the system allows it (root), it
# gets real-time priority too. FILE's last process is the server.
raise_main_thread() {
  local pid start
  read -r pid start < <(tail -n 1 "$1")
  if is_ours "$pid" "$start"; then
    chrt -r -p 5 "$pid" >/dev/null 2>&1 || true
  fi
}

# start_pipewire_pulse: prints its address once it answers (and, with a
# session manager, has chosen the sink); false when it does not.
start_pipewire_pulse() {
  rm -f "$dir/pulse-pid"
  env "${stack_env[@]}" pipewire-pulse </dev/null >"$dir/pipewire-pulse.log" 2>&1 &
  note_pid "$dir/pulse-pid" $!
  local address="unix:$dir/runtime/pulse/native"
  if [ -f "$dir/config/pipewire/pipewire-pulse.conf.d/recorder.conf" ]; then
    address="unix:$dir/recorder/native"
  fi
  if [ -f "$dir/session-pid" ]; then
    answers "$address" || return 1
  else
    answers_at_all "$address" || return 1
  fi
  raise_main_thread "$dir/pulse-pid"
  echo "$address"
}

# start_session: wireplumber, which links streams to the sink.
start_session() {
  start_logged wireplumber wireplumber
  tail -n 1 "$dir/pids" >"$dir/session-pid"
}

# start_graph [bare|recorder]: the session bus and pipewire.
start_graph() {
  write_pipewire_config "${1:-}"
  rm -f "$dir/runtime/bus"
  start_logged dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/runtime/bus"
  for _ in $(seq 1 50); do
    [ -S "$dir/runtime/bus" ] && break
    sleep 0.1
  done
  # PipeWire's own module gives its data threads real-time priority
  # where the system allows it (root, or a real-time limit).
  start_logged pipewire pipewire
  for _ in $(seq 1 50); do
    [ -S "$dir/runtime/pipewire-0" ] && break
    sleep 0.1
  done
  [ -S "$dir/runtime/pipewire-0" ]
}

# start_pulseaudio SOCKET: PulseAudio with the null sink, at SOCKET; prints
# its address once it answers.
start_pulseaudio() {
  # HOME and the runtime folders point inside DIR so that the server keeps
  # its cookie, state and lock there.
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
    PULSE_STATE_PATH="$dir/home" DISPLAY="" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
    --log-target=file:"$dir/server.log" \
    -L "module-null-sink sink_name=game format=float32le rate=48000 channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$1" \
    </dev/null >/dev/null 2>&1 &
  note_pid "$dir/pids" $!
  if answers "unix:$1"; then
    raise_main_thread "$dir/pids"
    echo "unix:$1"
    return 0
  fi
  echo "sound-server.sh: PulseAudio did not start (see $dir/server.log)" >&2
  return 1
}

case "$command" in
  start)
    mkdir -p "$dir/home" "$dir/runtime" "$dir/state" "$dir/data"
    chmod 700 "$dir/runtime"
    rm -f "$dir/pids" "$dir/pulse-pid" "$dir/session-pid"
    case "$kind" in
      pulseaudio)
        if start_pulseaudio "$dir/native"; then
          exit 0
        fi
        ;;
      pulseaudio-beside-pipewire)
        mkdir -p "$dir/runtime/pulse"
        if start_graph bare && start_pulseaudio "$dir/runtime/pulse/native"; then
          exit 0
        fi
        ;;
      pipewire | pipewire-nopulse | pipewire-nosession)
        layout=
        [ "$kind" = pipewire ] || layout=recorder
        if start_graph "$layout"; then
          [ "$kind" = pipewire-nosession ] || start_session
          if start_pipewire_pulse; then
            exit 0
          fi
        fi
        echo "sound-server.sh: PipeWire did not start (see the logs in $dir)" >&2
        ;;
      *)
        usage
        ;;
    esac
    stop_pids "$dir/pulse-pid"
    stop_pids "$dir/pids"
    exit 1
    ;;
  remote)
    if [ ! -S "$dir/runtime/pipewire-0" ]; then
      echo "sound-server.sh: no PipeWire runs in $dir" >&2
      exit 1
    fi
    echo "$(cd "$dir" && pwd)/runtime/pipewire-0"
    ;;
  stop)
    stop_pids "$dir/pulse-pid"
    stop_pids "$dir/pids"
    ;;
  stop-pulse)
    stop_pids "$dir/pulse-pid"
    ;;
  stop-session)
    stop_pids "$dir/session-pid"
    ;;
  start-session)
    start_session
    ;;
  start-pulse)
    if start_pipewire_pulse; then
      exit 0
    fi
    echo "sound-server.sh: pipewire-pulse did not start (see $dir/pipewire-pulse.log)" >&2
    stop_pids "$dir/pulse-pid"
    exit 1
    ;;
  *)
    usage
    ;;
esac
