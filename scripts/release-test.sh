#!/usr/bin/env bash
# The game on the releases players run beside the build machine's: Debian 13
# (trixie) and Debian unstable (sid), each in a chroot made from Debian's own
# packages, with that release's SDL, Mesa, PipeWire and compiler.
#
#   scripts/release-test.sh [BUILD_DIR] [RELEASE...]   (default: build, trixie sid)
#   scripts/release-test.sh --prepare [BUILD_DIR] [RELEASE...]  # only makes the chroots
#
# In each release the package of dist/ (scripts/package.sh linux) is installed
# with apt, which resolves its dependencies from that release, and the
# installed game is played on Xvfb through that release's PipeWire (and on
# trixie its PulseAudio too) by release_tests, a test program of the build
# machine's: the menu drawn, a tone song started from a pad and heard whole at
# the sink at the volume's level, its best kept, the game ended with code 0,
# nothing on its standard error and no warning in the sound server's logs. On
# sid the tarball of dist/, when there is one, is played the same way before
# the package is installed. Then the game is built from source there with the
# release's compiler and libraries (Debian's FFmpeg), after install-deps.sh has
# installed what run.sh needs on that release.
#
# The chroots are kept in the build cache, one per release and Release file,
# so they are made again only when the release changes; every run plays in a
# throw-away layer over them. REDAVAVE_SKIP_RELEASES=1 leaves the stage out.
# The last line counts the releases: "N passed, M failed"; the exit status is
# not 0 when one failed. Root only (debootstrap, chroot, mounts).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
log() { echo "release-test: $*" >&2; }

if [ "${1:-}" = inside ]; then
  shift
  # shellcheck source=scripts/release-inside.sh
  exec bash "$(dirname "${BASH_SOURCE[0]}")/release-inside.sh" "$@"
fi

prepare=0
if [ "${1:-}" = --prepare ]; then
  prepare=1
  shift
fi
if [ "${REDAVAVE_SKIP_RELEASES:-0}" = 1 ]; then
  log "skipped (REDAVAVE_SKIP_RELEASES=1)"
  echo "0 passed, 0 failed"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  log "needs root (debootstrap, chroot and mounts)"
  exit 1
fi

build="${1:-$root/build}"
[ $# -gt 0 ] && shift
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(trixie sid)
build="$(cd "$build" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/redavave/release-chroots"
dist="${REDAVAVE_DIST:-$root/dist}"

# shellcheck source=scripts/apt-deb-src.sh
. "$root/scripts/apt-deb-src.sh"
# shellcheck source=scripts/build-cache.sh
. "$root/scripts/build-cache.sh"

# What every chroot holds beside the base system: the test's X server and
# tools, the PipeWire stack a desktop runs, and what building the game needs.
# On trixie PulseAudio too, which the game is played on as well.
test_packages=(xvfb xauth xdotool x11-utils imagemagick dbus-daemon pulseaudio-utils
  pipewire wireplumber pipewire-pulse pipewire-bin libspa-0.2-modules procps)
build_packages=(build-essential cmake ninja-build pkg-config ccache libsdl2-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libgl1-mesa-dev libglu1-mesa-dev
  libgl1-mesa-dri libfreetype-dev fonts-dejavu-core libpipewire-0.3-dev)
release_packages() {  # release_packages <release>
  echo "${test_packages[@]}" "${build_packages[@]}"
  [ "$1" != trixie ] || echo pulseaudio
}

# The archive the machine's own apt reads: the URI of Debian's whose
# dists/<release> answers.
archive=""
mapfile -t uris < <(apt-cache policy | archive_uris Debian)
release_file() {  # release_file <uri> <release> <file>
  /usr/lib/apt/apt-helper download-file "$1/dists/$2/Release" "$3" >/dev/null 2>&1
}

# Everything this run mounts, made or started, undone however it ends.
mounts=()
temporary=()
added_lists=()
sudo_cmd=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null || true
  done
  mounts=()
}
# Whatever a run left running in its chroot: only processes whose root is
# that run's layer, each by its id.
playing_root=""
stop_chroot_processes() {
  local proc
  [ -n "$playing_root" ] || return 0
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$playing_root" ]; then
      kill -9 "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  playing_root=""
}
trap 'stop_chroot_processes; unmount_all; undo_scratch' EXIT
trap 'exit 130' INT TERM HUP

# mount_into <root> <kind> <what> <where>: one mount, noted for undo.
mount_into() {
  local target="$1$4"
  mkdir -p "$target"
  case "$2" in
    bind) mount --bind "$3" "$target" ;;
    robind) mount --bind "$3" "$target" && mount -o remount,bind,ro "$target" ;;
    *) mount -t "$2" "$3" "$target" ;;
  esac
  mounts+=("$target")
}

# system_mounts <root>: what programs in a chroot expect of a running system.
system_mounts() {
  mount_into "$1" proc proc /proc
  mount_into "$1" sysfs sys /sys
  mount_into "$1" bind /dev /dev
  mount_into "$1" devpts devpts /dev/pts
  mount_into "$1" tmpfs tmpfs /dev/shm
  mount_into "$1" tmpfs tmpfs /tmp
  chmod 1777 "$1/tmp" "$1/dev/shm"
}

# in_root <root> <command...>: a command in the chroot, with a clean environment.
in_root() {
  local dir="$1"
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# make_chroot <release> <entry>: debootstrap's minimal system, apt told that a
# dated archive's Release file may have expired, and the release's packages.
# Every package install-deps.sh asks for must be there under the release's
# own names (apt answers without installing them all: run.sh's first step).
make_chroot() {
  local release="$1" entry="$2" dir="$2.new"
  fresh_build_folders "$dir" "$dir.logs"
  log "$release: making the chroot (debootstrap --variant=minbase from $archive)"
  quiet "$dir.logs/debootstrap.log" debootstrap --variant=minbase "$release" "$dir" "$archive"
  echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/90redavave-dated-archive"
  echo 'APT::Install-Recommends "false";' >"$dir/etc/apt/apt.conf.d/90redavave-no-recommends"
  # Services are never started in a chroot.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  system_mounts "$dir"
  quiet "$dir.logs/apt.log" in_root "$dir" apt-get update -qq
  # shellcheck disable=SC2046
  quiet "$dir.logs/apt.log" in_root "$dir" apt-get install -y -qq $(release_packages "$release")
  # shellcheck disable=SC2046
  quiet "$dir.logs/install-deps.log" in_root "$dir" apt-get install -s -qq \
    $(bash "$root/scripts/install-deps.sh" --list)
  in_root "$dir" apt-get clean
  unmount_all
  rm -rf "$entry"
  mv "$dir" "$entry"
  keep_entry "$dir"
  rm -rf "$dir.logs"
}

# entry: the release's chroot, made when the cache holds none for its Release
# file and for this recipe; older ones of the release go.
chroot_of() {
  local release="$1" uri key
  local scratch
  scratch="$(mktemp -d)"
  temporary+=("$scratch")
  for uri in "${uris[@]}"; do
    if release_file "$uri" "$release" "$scratch/Release"; then
      archive="$uri"
      break
    fi
  done
  if [ -z "$archive" ]; then
    log "$release: none of the machine's archives (${uris[*]}) serves it"
    return 1
  fi
  key="$({
    cat "$scratch/Release"
    release_packages "$release"
    declare -f make_chroot system_mounts in_root
    cat "$root/scripts/install-deps.sh"
    installed_versions debootstrap
  } | cache_key)"
  entry="$cache/$release-${key:0:16}"
  lock_cache_entry "$cache" "$release-${key:0:16}"
  if [ ! -d "$entry/usr" ]; then
    local started=$SECONDS
    make_chroot "$release" "$entry"
    log "$release: chroot made in $((SECONDS - started)) s"
    find "$cache" -maxdepth 1 -name "$release-*" ! -name "$release-${key:0:16}*" -exec rm -rf {} +
  else
    log "$release: chroot from the cache ($(sed -n 's/^Date: //p' "$scratch/Release"))"
  fi
}

# The test program's files in <root><folder>, and those of the build machine's
# libraries it needs that the release lacks (Debian 12's FFmpeg, which writes
# its songs), which only it loads (release-inside.sh starts it through the
# dynamic loader with their folder).
copy_test_program() {
  local dir="$1" folder="$1$2" lib
  mkdir -p "$folder/lib"
  cp "$(find "$build" -name release_tests -type f -print -quit)" "$folder/"
  cp "$(find "$build" -name libredavave_test_pad.so -type f -print -quit)" "$folder/"
  cp "$root/scripts/sound-server.sh" "$root/scripts/release-inside.sh" "$folder/"
  local known
  known="$(chroot "$dir" /sbin/ldconfig -p | awk '/x86-64/ { print $1 }')"
  while read -r lib; do
    grep -qxF "$(basename "$lib")" <<<"$known" || cp -L "$lib" "$folder/lib/"
  done < <(ldd "$folder/release_tests" | awk '$3 ~ /^\// { print $3 }')
}

if [ "$prepare" = 1 ]; then
  for release in "${releases[@]}"; do
    archive=""
    chroot_of "$release"
  done
  exit 0
fi

package="$(ls -t "$dist"/redavave_*_amd64.deb 2>/dev/null | head -n 1 || true)"
tarball="$(ls -t "$dist"/redavave-*-linux-x86_64.tar.gz 2>/dev/null | head -n 1 || true)"
if [ -z "$package" ]; then
  log "no package in $dist (scripts/package.sh linux makes it)"
  exit 1
fi
for program in release_tests libredavave_test_pad.so; do
  if [ -z "$(find "$build" -name "$program" -type f -print -quit)" ]; then
    log "$program is not built in $build (ninja -C $build release_tests redavave_test_pad)"
    exit 1
  fi
done

passed=0
failed=0
stage_start=$SECONDS
for release in "${releases[@]}"; do
  started=$SECONDS
  archive=""
  if ! chroot_of "$release"; then
    failed=$((failed + 1))
    continue
  fi
  work="$(mktemp -d /tmp/redavave-release-XXXXXX)"
  temporary+=("$work")
  mkdir -p "$work/upper" "$work/ovl" "$work/root"
  # A layer of the run's own over the kept chroot: what the run installs and
  # writes goes with it.
  mount -t overlay overlay -o "lowerdir=$entry,upperdir=$work/upper,workdir=$work/ovl" "$work/root"
  mounts+=("$work/root")
  playing_root="$work/root"
  system_mounts "$work/root"
  mount_into "$work/root" robind "$root" /opt/redavave-src
  mkdir -p "$cache/ccache-$release"
  mount_into "$work/root" bind "$cache/ccache-$release" /opt/ccache
  copy_test_program "$work/root" /opt/redavave-test
  cp "$package" "$work/root/opt/redavave-test/"
  if [ -n "$tarball" ] && [ "$release" = sid ]; then
    cp "$tarball" "$work/root/opt/redavave-test/"
  fi
  if in_root "$work/root" bash /opt/redavave-test/release-inside.sh "$release"; then
    passed=$((passed + 1))
    log "$release: passed in $((SECONDS - started)) s"
  else
    failed=$((failed + 1))
    log "$release: FAILED (after $((SECONDS - started)) s)"
  fi
  stop_chroot_processes
  unmount_all
  rm -rf "$work"
done
log "releases stage in $((SECONDS - stage_start)) s"
echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
