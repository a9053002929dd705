#!/bin/sh
# Starts the game from wherever its archive was unpacked. The game finds its
# resources and its own FFmpeg beside itself (games/redavave, share/redavave,
# lib/redavave), and works in ~/.local/share/redavave with the player's music
# folder as the installed game does: nothing is written here.
#
#   ./redavave [-window] [-devmode]   play
#   ./redavave --install              put the game in your applications menu
#   ./redavave --uninstall            take it out again
#
# The game's trace of the model files it reads (standard output, when that is
# a file or a pipe) is dropped unless REDAVAVE_TRACE=1, as scripts/run.sh does.
set -eu

here=$(dirname "$(readlink -f "$0")")
app_id=org.redavave.Redavave

# The folder of the player's menu entries and icons, as the desktop reads it.
data_folder() {
  case "${XDG_DATA_HOME:-}" in
    /*) printf '%s\n' "$XDG_DATA_HOME" ;;
    *)
      [ -n "${HOME:-}" ] || { echo "redavave: neither XDG_DATA_HOME nor HOME is set" >&2; exit 1; }
      printf '%s\n' "$HOME/.local/share"
      ;;
  esac
}

# The menu entry for this folder: the packaged one, started from here. Its
# Exec value is quoted as desktop entries quote (\, ", ` and $ escaped, then
# every backslash doubled, % doubled), so any folder name works.
entry() {
  case "$here" in
    *'
'*) echo "redavave: a folder whose name holds a line break cannot be named in a menu entry" >&2; exit 1 ;;
  esac
  launcher=$(printf '%s/redavave' "$here" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
  LAUNCHER=$launcher FOLDER=$here awk '
    /^Exec=/ { print "Exec=\"" ENVIRON["LAUNCHER"] "\""; next }
    { print }
    END { print "X-Redavave-Folder=" ENVIRON["FOLDER"] }' "$here/share/applications/$app_id.desktop"
}

icons() {
  (cd "$here/share" && find icons -name redavave.png -path '*/apps/*' | sort)
}

install_menu() {
  data=$(data_folder)
  target="$data/applications/$app_id.desktop"
  if [ -f "$target" ] && ! grep -q '^X-Redavave-Folder=' "$target"; then
    echo "redavave: $target is not one this archive writes; it stays, and nothing was installed" >&2
    exit 1
  fi
  mkdir -p "$data/applications"
  entry >"$target.new"
  mv -f "$target.new" "$target"
  for icon in $(icons); do
    mkdir -p "$data/$(dirname "$icon")"
    cp "$here/share/$icon" "$data/$icon.new"
    mv -f "$data/$icon.new" "$data/$icon"
  done
  echo "Redavave is in your applications menu (Games), started from $here."
  echo "'$here/redavave --uninstall' takes it out again; keep this folder where it is meanwhile."
}

uninstall_menu() {
  data=$(data_folder)
  target="$data/applications/$app_id.desktop"
  mine=$(entry)
  if [ -f "$target" ] && [ "$(cat "$target")" = "$mine" ]; then
    rm -f "$target"
  elif [ -f "$target" ] && grep -q '^X-Redavave-Folder=' "$target"; then
    # Another unpacked copy was installed since: the menu is that one's.
    echo "redavave: the menu entry starts $(sed -n 's/^X-Redavave-Folder=//p' "$target"); it stays" >&2
    exit 0
  fi
  for icon in $(icons); do
    if cmp -s "$here/share/$icon" "$data/$icon"; then
      rm -f "$data/$icon"
    fi
  done
  # The folders the install made, once they hold nothing more.
  for icon in $(icons); do
    folder=$(dirname "$icon")
    while [ "$folder" != . ] && rmdir "$data/$folder" 2>/dev/null; do
      folder=$(dirname "$folder")
    done
  done
  rmdir "$data/applications" 2>/dev/null || true
  echo "Redavave is out of your applications menu; this folder can go."
}

case "${1:-}" in
  --install) install_menu ;;
  --uninstall) uninstall_menu ;;
  *)
    if [ "${REDAVAVE_TRACE:-}" = 1 ]; then
      exec "$here/games/redavave" "$@"
    fi
    exec "$here/games/redavave" "$@" >/dev/null
    ;;
esac
