#!/usr/bin/env bash
# Debian 11's PipeWire client library (0.3.19), the oldest a player may
# still have, unpacked into the build cache for the tests that play through
# it in place of the system's, with the modules and SPA plugins of its own
# release (the system's newer ones do not load into it). Prints, as its last
# line, the folder that holds libpipewire-0.3.so.0, pipewire-0.3/ and
# spa-0.2/; prints nothing there and exits 0 when the packages cannot be had (no archive of Debian's that serves bullseye), so
# that the tests skip and say why.
#
# The package comes from the archive the machine's own apt reads, through a
# private apt state (its own sources list, lists and cache in a scratch
# folder): the machine's apt configuration is never touched.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
log() { echo "old-pipewire: $*" >&2; }
# shellcheck source=apt-deb-src.sh
source "$here/apt-deb-src.sh"
# shellcheck source=build-cache.sh
source "$here/build-cache.sh"

release=bullseye
packages=(libpipewire-0.3-0 libpipewire-0.3-modules libspa-0.2-modules)
cache_root="${REDAVAVE_OLD_PIPEWIRE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/redavave/old-pipewire}"
entry="$cache_root/$release-pipewire"
libdir="$entry/usr/lib/x86_64-linux-gnu"

lock_cache_entry "$cache_root" "$release-pipewire"
if [ -e "$libdir/libpipewire-0.3.so.0" ] && [ -d "$libdir/pipewire-0.3" ] && [ -d "$libdir/spa-0.2" ]; then
  echo "$libdir"
  exit 0
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/state/lists/partial" "$scratch/cache/archives/partial" "$scratch/parts" "$scratch/deb"
: >"$scratch/status"  # nothing installed, or apt wants the machine's own version

mapfile -t uris < <(apt-cache policy | archive_uris Debian)
private_apt=(-o "Dir::Etc::SourceList=$scratch/sources.list" -o "Dir::Etc::SourceParts=$scratch/parts"
  -o "Dir::State=$scratch/state" -o "Dir::State::status=$scratch/status" -o "Dir::Cache=$scratch/cache" -o "Acquire::Check-Valid-Until=false"
  -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root")
for uri in "${uris[@]}"; do
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release main" >"$scratch/sources.list"
  if apt-get "${private_apt[@]}" -qq update >"$scratch/update.log" 2>&1 &&
    (cd "$scratch/deb" && apt-get "${private_apt[@]}" -qq download "${packages[@]/%/:amd64}" >"$scratch/download.log" 2>&1); then
    break
  fi
  rm -f "$scratch"/deb/*.deb
  log "$uri does not give $release's ${packages[*]}"
done
debs=("$scratch"/deb/*.deb)
if [ ! -e "${debs[0]}" ]; then
  log "none of the machine's archives (${uris[*]:-none}) gives $release's ${packages[*]}: the tests that need them skip"
  echo
  exit 0
fi

rm -rf "$entry.new"
mkdir -p "$entry.new"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$entry.new"
done
rm -rf "$entry"
mv "$entry.new" "$entry"
log "$(cd "$scratch/deb" && echo *.deb) unpacked into $entry"
echo "$libdir"
