#!/usr/bin/env bash
# The part of scripts/release-test.sh that runs inside a release's chroot,
# with the test's files in the folder of this script (release_tests, the pad
# library, sound-server.sh, the package and, on sid, the tarball) and the
# source tree at /opt/redavave-src.
#
#   release-inside.sh RELEASE
#
# Prints a line of figures per play and the warnings it found; the exit
# status is not 0 when anything failed (every part runs all the same).
set -uo pipefail

release="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failures=0
fail() {
  echo "$release: FAILED: $*" >&2
  failures=$((failures + 1))
}
say() { echo "$release: $*" >&2; }

# Processes of the play, stopped however it ends.
xvfb_pid=""
sound_dirs=()
stop_all() {
  local dir
  for dir in "${sound_dirs[@]+"${sound_dirs[@]}"}"; do
    bash "$here/sound-server.sh" stop "$dir" || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_all EXIT

# The chroot shares the machine's abstract sockets: the X server listens on
# its socket file only, under a number of its own.
export DISPLAY=":$((150 + RANDOM % 100))"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -nolisten local -noreset >/tmp/xvfb.log 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
if ! xdpyinfo >/dev/null 2>&1; then
  fail "Xvfb did not start on $DISPLAY: $(cat /tmp/xvfb.log)"
  exit 1
fi

# What the servers' logs hold that reads as a warning or an error
# (PipeWire's "[W]"/"[E]" lines and PulseAudio's "W:"/"E:" ones), from line
# <first> on.
warnings_in() {  # warnings_in <log> <first>
  tail -n +"$2" "$1" 2>/dev/null | grep -E '^\[[WE]\]|^[WE]: |^\(.*\) *\[[WE]\]|^ *[WE] [0-9:.]+ ' || true
}

# play <name> <game> <layout>: release_tests on a sound server of the layout's own.
# Whether a test's only failures are the tone's figures at the sink (the
# blocks lost while the machine kept time, and the level).
sink_only() {
  local failures figures
  failures="$(grep -c ': Failure$' <<<"$1")"
  figures="$(grep -cE '^  games\.empty\(\)$|^untouched evaluates to|^Expected: \(machines\) <=' <<<"$1")"
  [ "$failures" -gt 0 ] && [ "$failures" -eq "$figures" ]
}

play() {
  local name="$1" game="$2" layout="$3" dir server remote="" log output status
  dir="$(mktemp -d /tmp/redavave-sound-XXXXXX)"
  sound_dirs+=("$dir")
  if ! server="$(bash "$here/sound-server.sh" start "$dir" "$layout")"; then
    fail "$name on $layout: the sound server did not start: $(tail -n 20 "$dir"/*.log 2>/dev/null)"
    return
  fi
  if [ "$layout" = pipewire ]; then
    remote="$(bash "$here/sound-server.sh" remote "$dir")"
  fi
  # What the server said while it started is its own affair, not the game's.
  declare -A before=()
  for log in "$dir"/*.log; do
    before["$log"]=$(($(wc -l <"$log") + 1))
  done
  local attempt
  for attempt in 1 2; do
    output="$(env REDAVAVE_RELEASE_GAME="$game" REDAVAVE_RELEASE_LAYOUT="$layout" \
      REDAVAVE_RELEASE_NAME="$name" REDAVAVE_RELEASE_PAD="$here/libredavave_test_pad.so" \
      REDAVAVE_SOUND_SERVER="$server" REDAVAVE_PIPEWIRE_REMOTE="$remote" \
      /lib64/ld-linux-x86-64.so.2 --library-path "$here/lib" "$here/release_tests" --gtest_brief=1 2>&1)"
    status=$?
    # Blocks lost while the machine held every real-time thread up are told
    # apart by the test itself; a play that fails on the tone's figures all
    # the same is played once more, as the test command runs a failing test
    # again, and fails when it fails twice.
    if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] || ! sink_only "$output"; then
      break
    fi
    grep -E 'faulty 10 ms blocks|faulty blocks while' <<<"$output" | sed "s/^/$release: first play: /" >&2
    say "$name on $layout: lost blocks in its first play, played again"
  done
  bash "$here/sound-server.sh" stop "$dir" || true
  grep -E 'faulty 10 ms blocks' <<<"$output" | sed "s/^/$release: /" >&2
  if [ "$status" -ne 0 ] || ! grep -q '\[  PASSED  \] 1 test' <<<"$output"; then
    echo "$output" >&2
    fail "$name on $layout"
  fi
  for log in "$dir"/*.log; do
    local found
    found="$(warnings_in "$log" "${before[$log]:-1}")"
    if [ -n "$found" ]; then
      echo "$found" | sed "s|^|  $(basename "$log"): |" >&2
      fail "$name on $layout: warnings in $(basename "$log")"
    fi
  done
  say "$name on $layout: played"
}

versions() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' "$@" 2>/dev/null |
    awk '$1 == "ii" { printf "%s %s  ", $2, $3 }'
}
say "$(. /etc/os-release && echo "$PRETTY_NAME"): $(versions libc6 libsdl2-2.0-0 sdl2-compat libsdl3-0 \
  libpipewire-0.3-0t64 libpipewire-0.3-0 libgl1-mesa-dri pulseaudio g++)"

# The tarball, in a folder of a system that has no package of the game.
tarball="$(ls "$here"/redavave-*-linux-x86_64.tar.gz 2>/dev/null | head -n 1)"
if [ -n "$tarball" ]; then
  mkdir -p /opt/unpacked
  if tar -xzf "$tarball" -C /opt/unpacked; then
    launcher="$(find /opt/unpacked -maxdepth 2 -name redavave -type f -perm -u+x | head -n 1)"
    if [ -n "$launcher" ]; then
      play "$release-tarball" "$launcher" pipewire
    else
      fail "the tarball holds no ./redavave"
    fi
  else
    fail "the tarball did not unpack"
  fi
fi

# The package, its dependencies resolved by the release's apt.
if apt-get install -y -qq "$(ls "$here"/redavave_*_amd64.deb | head -n 1)" >/tmp/apt.log 2>&1; then
  say "package installed: $(versions redavave)"
  play "$release-deb" /usr/games/redavave pipewire
  if command -v pulseaudio >/dev/null && [ "$release" = trixie ]; then
    play "$release-deb" /usr/games/redavave pulseaudio
  fi
else
  cat /tmp/apt.log >&2
  fail "apt did not install the package"
fi

# The game built from source with the release's compiler and libraries, as
# run.sh builds it (Debian's FFmpeg here: the game's own is run.sh's first
# build, and a long one).
started=$SECONDS
if CCACHE_DIR=/opt/ccache CCACHE_BASEDIR=/opt cmake -S /opt/redavave-src -B /opt/build -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREDAVAVE_TESTS=OFF -DREDAVAVE_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/tmp/build.log 2>&1 &&
  CCACHE_DIR=/opt/ccache CCACHE_BASEDIR=/opt ninja -C /opt/build -j 2 redavave resources >>/tmp/build.log 2>&1; then
  say "built from source with $(c++ --version | head -n 1) in $((SECONDS - started)) s"
else
  tail -n 60 /tmp/build.log >&2
  fail "the build from source"
fi

[ "$failures" -eq 0 ]
