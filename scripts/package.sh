#!/usr/bin/env bash
# Builds the game's packages.
#
#   ./scripts/package.sh linux [BUILD_DIR]    ->  both of the next two
#   ./scripts/package.sh deb [BUILD_DIR]      ->  dist/redavave_<version>_amd64.deb
#   ./scripts/package.sh tarball [BUILD_DIR]  ->  dist/redavave-<version>-linux-x86_64.tar.gz
#   ./scripts/package.sh windows              ->  dist/redavave-<version>-windows-x64.zip
#
# Each prints the path of what it wrote; `linux` prints the .deb's on standard
# output and names the tarball on standard error.
#
# linux, deb, tarball: REDAVAVE_DIST=DIR writes the packages there. Without
# BUILD_DIR the game is built afresh in build-package (Release, no tests);
# with it, that build is used as it stands (its game and resources are brought
# up to date first). Both packages hold the same files, checked first to ask
# nothing of the C and C++ runtimes that the oldest release the package
# installs on lacks (symbol-versions.sh).
#
# The .deb's dependencies are computed: those of the binary and of the game's
# own FFmpeg (built by scripts/ffmpeg-linux.sh, shipped in /usr/lib/redavave)
# by dpkg-shlibdeps, from the symbols they use; and those of the system
# libraries the game opens at run time (ALSA; libpulse and PipeWire's, only
# recommended; Debian's FFmpeg for a build without its own), whose names are
# read from the binary: the package that ships each, at the oldest version
# that has every call the game looks up in it (its symbols file), and for
# PipeWire's no older than the release the game checks for when it opens it.
#
# tarball: the same game for any distribution, unpacked anywhere and started
# by its `redavave` launcher (packaging/linux/redavave-launcher.sh). It needs
# the game's own FFmpeg, and from the system only the C and C++ runtimes,
# libGL, X11 and SDL2 (or sdl2-compat); PulseAudio's, PipeWire's and ALSA's
# libraries are used when they are there.
#
# windows: a zip players unzip and run. The game is cross-built with mingw-w64
# against SDL2 and FFmpeg built by scripts/windows-deps.sh; its resources tree
# comes from the native build's generator.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# package_linux <what: deb, tarball or both> [BUILD_DIR]
package_linux() {
local what="$1"
build="${2:-$root/build-package}"
dist="${REDAVAVE_DIST:-$root/dist}"

if [ -z "${2:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  ffmpeg="$(bash "$root/scripts/ffmpeg-linux.sh" | tail -n 1)"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DREDAVAVE_TESTS=OFF -DREDAVAVE_BENCH=OFF -DREDAVAVE_FFMPEG_DIR="$ffmpeg" >/dev/null
fi
cmake --build "$build" --target redavave resources -j "$jobs" >/dev/null

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"

umask 022
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
doc="$stage/usr/share/doc/redavave"
install -d "$doc"
install -m 0644 "$root/packaging/linux/copyright" "$doc/copyright"
gzip -9n -c "$root/packaging/linux/changelog" > "$doc/changelog.gz"
gzip -9n "$stage/usr/share/man/man6/redavave.6"
chmod -R u=rwX,go=rX "$stage"
chmod 0755 "$stage/usr/games/redavave"

own_ffmpeg=()
for lib in "$stage"/usr/lib/redavave/*.so.*; do
  [ -e "$lib" ] && own_ffmpeg+=("$lib")
done
if ! bash "$root/scripts/symbol-versions.sh" "$stage/usr/games/redavave" ${own_ffmpeg[@]+"${own_ffmpeg[@]}"} >&2; then
  echo "package.sh: the game would not start on the oldest release it installs on (above)" >&2
  exit 1
fi

mkdir -p "$dist"
case "$what" in
  deb) make_deb ;;
  tarball) make_tarball ;;
  both)
    # The tarball first: it takes its files from the stage before the .deb's own are added.
    tarball="$(make_tarball)"
    make_deb
    echo "package.sh: wrote $tarball" >&2
    ;;
esac
}

# The .deb, from the stage; prints its path.
make_deb() {
if [ ${#own_ffmpeg[@]} -gt 0 ]; then
  # A trimmed FFmpeg of the game's own, on purpose (see the copyright file).
  install -D -m 0644 "$root/packaging/linux/redavave.lintian-overrides" \
    "$stage/usr/share/lintian/overrides/redavave"
fi

mkdir -p "$work/debian"
printf 'Source: redavave\n\nPackage: redavave\nArchitecture: any\n' > "$work/debian/control"
# Dependencies of the binary itself and of the game's own FFmpeg beside it.
shlibdeps_args=(-e"$stage/usr/games/redavave")
for lib in ${own_ffmpeg[@]+"${own_ffmpeg[@]}"}; do
  shlibdeps_args+=(-l"$stage/usr/lib/redavave" -e"$lib")
done
# Where the package's root is, for the game's run path relative to itself.
install -d "$stage/DEBIAN"
if ! shlibdeps="$(cd "$work" && dpkg-shlibdeps -O "${shlibdeps_args[@]}" 2>"$work/shlibdeps.log")"; then
  echo "package.sh: dpkg-shlibdeps failed:" >&2
  cat "$work/shlibdeps.log" >&2
  exit 1
fi
linked="$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibdeps")"
# The game refuses an SDL older than its source says (before any call a
# missing one would end it at); the package asks for no older either.
oldest_sdl="$(oldest_in platform/system.h kOldestSdl)" || exit 1
sdl_bound="$(grep -oE 'libsdl2-2\.0-0 \(>= [^)]+\)' <<<"$linked" | sed -E 's/.*>= ([^)]+)\)/\1/')" || true
if [ -z "$sdl_bound" ] || dpkg --compare-versions "$sdl_bound" lt "$oldest_sdl"; then
  linked="$(sed -E "s/libsdl2-2\.0-0( \([^)]*\))?/libsdl2-2.0-0 (>= $oldest_sdl)/" <<<"$linked")"
fi

# Libraries the game opens itself (pipelines read to the end: pipefail is on).
# ALSA is required, as SDL's last way to a sound card (the game quietens its
# messages), and so is Debian's FFmpeg in a build without its own; libpulse
# and PipeWire's library it can do without (it plays through SDL then), so
# those are only recommended.
strings -a "$stage/usr/games/redavave" >"$work/strings"
depends="$linked"
recommends=""
for soname in $(grep -E '^lib(avutil|avcodec|avformat|swresample|asound|pulse|pipewire-0\.3)\.so\.[0-9]+$' \
    "$work/strings" | sort -u); do
  floor=""
  if [[ "$soname" == libpipewire-* ]]; then
    floor="$(oldest_in audio/engine/pipewire_version.h kOldestPipeWire)" || exit 1
  fi
  dependency="$(dependency_of "$soname" "$work/strings" "$floor")" || exit 1
  case "$soname" in
    libpipewire-* | libpulse.*) recommends="${recommends:+$recommends, }$dependency" ;;
    *) depends="${depends:+$depends, }$dependency" ;;
  esac
done

(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: redavave
Version: $version
Architecture: $arch
Maintainer: The Redavave developers <redavave@users.noreply.invalid>
Installed-Size: $size
Depends: $depends
${recommends:+Recommends: $recommends
}Section: games
Priority: optional
Description: arcade game driven by your own music
 The pitch of the song you pick decides in which of three lanes blocks, bonus
 items and skulls come towards your ship. Collect blocks, where runs of one
 colour score a growing bonus, pick up bonus items and dodge the skulls.
 .
 The game plays the mp3, mp2, ogg, flac, wma, m4a, aac, opus, wav and aiff
 files of your music folder and its subfolders, and brings three demo songs.
CONTROL

deb="$dist/redavave_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
}

# oldest_in HEADER CONSTANT: the oldest release of a library the game plays
# with, as its source states it ("kOldestX[3] = {1, 2, 3};" reads 1.2.3).
oldest_in() {
  local oldest
  oldest="$(sed -n "s/.*$2\\[3\\] = {\\([0-9]*\\), *\\([0-9]*\\), *\\([0-9]*\\)};.*/\\1.\\2.\\3/p" "$root/$1")"
  [ -n "$oldest" ] || { echo "package.sh: no $2 in $1" >&2; return 1; }
  echo "$oldest"
}

# dependency_of SONAME STRINGS [FLOOR]: the package that ships a library the
# game opens itself, at the oldest version that has every call the game looks
# up in it: the highest version the package's symbols file gives the names
# among the game's STRINGS (a file, one a line), and no lower than FLOOR.
# Without a symbols file (or a name found there), the version its shlibs
# entry asks for.
dependency_of() {
  local soname="$1" strings="$2" floor="${3:-}" path owner candidate name major minimum
  path="$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found {print $NF; found = 1}')"
  [ -n "$path" ] || { echo "package.sh: $soname is not installed here" >&2; return 1; }
  owner=""
  for candidate in "$path" "$(realpath "$path")" "/usr$path"; do
    owner="$(dpkg-query -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 {print $1}')" && [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || { echo "package.sh: no package ships $path" >&2; return 1; }
  # "<soname> <package> #MINVER#" opens the library's part; " name@version minver" lines follow.
  minimum="$(dpkg-query --control-show "$owner" symbols 2>/dev/null |
    awk -v s="$soname" '/^[^ *#|]/ {inside = ($1 == s); next} inside && /^ / {sub(/^\([^)]*\)/, "", $1); sub(/@.*/, "", $1); print $1, $2}' |
    awk 'NR == FNR {called[$0] = 1; next} ($1 in called) {print $2}' "$strings" - |
    sort -u)"
  local highest="$floor" version
  for version in $minimum; do
    if [ -z "$highest" ] || dpkg --compare-versions "$version" gt "$highest"; then
      highest="$version"
    fi
  done
  if [ -n "$minimum" ]; then
    echo "$owner (>= $highest)"
    return
  fi
  name="${soname%%.so.*}"
  major="${soname##*.so.}"
  minimum="$(dpkg-query --control-show "$owner" shlibs 2>/dev/null |
    awk -v n="$name" -v m="$major" '$1 == n && $2 == m && !found {$1 = ""; $2 = ""; sub(/^ +/, ""); print; found = 1}')"
  echo "${minimum:-$owner}"
}

# The tarball, from the stage; prints its path. Its folder is laid out like
# the installation (games/, lib/redavave, share/), so the game finds its files
# from games/ as it does from /usr/games.
make_tarball() {
if [ ${#own_ffmpeg[@]} -eq 0 ]; then
  echo "package.sh: the tarball needs the game's own FFmpeg (a build with REDAVAVE_FFMPEG_DIR)" >&2
  exit 1
fi
local name="redavave-${version}-linux-x86_64"
local top="$work/tarball/$name"
mkdir -p "$top"
cp -a "$stage/usr/." "$top/"
install -m 0755 "$root/packaging/linux/redavave-launcher.sh" "$top/redavave"
sed "s/@VERSION@/$version/" "$root/packaging/linux/README-tarball.txt" >"$top/README.txt"
chmod 0644 "$top/README.txt"

# GLU, which not every distribution installs, comes along (with the licence
# it comes under) and is found through the game's run path; it asks only
# libglvnd's libOpenGL of the system.
local glu
glu="$(ldconfig -p | awk '$1 == "libGLU.so.1" && /x86-64/ && !found {print $NF; found = 1}')"
[ -n "$glu" ] || { echo "package.sh: libGLU.so.1 is not installed here" >&2; exit 1; }
install -m 0644 "$(realpath "$glu")" "$top/lib/redavave/libGLU.so.1"
install -m 0644 /usr/share/doc/libglu1-mesa/copyright "$top/share/doc/redavave/copyright.libGLU"
bash "$root/scripts/symbol-versions.sh" "$top/lib/redavave/libGLU.so.1" >&2 || exit 1

# What the game asks of the system: the runtimes, the desktop's GL, X11 and SDL.
local needed unexpected
needed="$(for file in "$top/games/redavave" "$top"/lib/redavave/*.so*; do
  objdump -p "$file" | awk '$1 == "NEEDED" {print $2}'
done | sort -u)"
unexpected="$(grep -vxE 'lib(c|m|dl|pthread|rt|stdc\+\+|gcc_s)\.so\.[0-9]+|ld-linux-x86-64\.so\.2|lib(GL|X11|SDL2-2\.0|OpenGL)\.so\.[0-9]+|libGLU\.so\.1|lib(avutil|avcodec|avformat|swresample)_redavave\.so\.[0-9]+' \
  <<<"$needed" || true)"
if [ -n "$unexpected" ]; then
  echo "package.sh: the tarball's game needs libraries not every distribution has: ${unexpected//$'\n'/ }" >&2
  exit 1
fi

local tarball="$dist/$name.tar.gz"
tar -C "$work/tarball" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$name" | gzip -9n >"$tarball"
echo "$tarball"
}

package_windows() {
cd "$root"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

bash scripts/install-deps.sh
deps="$(bash scripts/windows-deps.sh | tail -n 1)"

echo "== The resources tree (native generator) in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build --target resources -j "$jobs"

echo "== The Windows game in build-windows-release/"
cmake -S . -B build-windows-release -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DREDAVAVE_WINDOWS_DEPS="$deps" -DREDAVAVE_NATIVE_RESOURCES="$root/build/run/resources" \
  -DREDAVAVE_TESTS=OFF -DREDAVAVE_BENCH=OFF >/dev/null
cmake --build build-windows-release --target redavave resources -j "$jobs"

version="$(sed -n 's/^project(Redavave VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="redavave-${version}-windows-x64"
stage="$root/dist/$name"
rm -rf "$stage" "$root/dist/$name.zip"
mkdir -p "$stage"
run_dir="build-windows-release/run"
x86_64-w64-mingw32-strip -o "$stage/redavave.exe" "$run_dir/redavave.exe"
for dll in "$deps"/bin/*.dll; do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$stage/$(basename "$dll")" "$dll"
done
cp -r "$run_dir/resources" "$stage/resources"
rm -f "$stage/resources/log.txt"

# Every DLL the game and its DLLs import must be shipped or be part of Windows.
# shellcheck source=windows-dlls.sh
source "$root/scripts/windows-dlls.sh"
if ! dll_imports "$stage"/redavave.exe "$stage"/*.dll | check_dll_imports "$stage"; then
  echo "package.sh: the package lacks DLLs (above)" >&2
  exit 1
fi

sed "s/@VERSION@/$version/" packaging/windows/README.txt | sed 's/$/\r/' >"$stage/README.txt"
(cd "$root/dist" && zip -qr "$name.zip" "$name")
echo "Wrote dist/$name.zip ($(du -h "$root/dist/$name.zip" | cut -f1))"
}

case "${1:-}" in
  linux) package_linux both "${@:2}" ;;
  deb | tarball) package_linux "$@" ;;
  windows) package_windows ;;
  *)
    echo "usage: $0 linux|deb|tarball [BUILD_DIR] | windows" >&2
    exit 2
    ;;
esac
