#!/bin/sh
# `cmake --install` into a fresh prefix: exactly the program and its desktop files, each
# of which the desktop's validators accept without a warning.
. "$(dirname "$0")/lib.sh"

PREFIX="$WORK/pre fix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORK/install.log")"

expected="bin/
bin/kadrix
share/
share/applications/
share/applications/io.github.kadrix.Kadrix.desktop
share/icons/
share/icons/hicolor/
$(for n in $ICON_SIZES; do printf 'share/icons/hicolor/%sx%s/\nshare/icons/hicolor/%sx%s/apps/\nshare/icons/hicolor/%sx%s/apps/kadrix.png\n' $n $n $n $n $n $n; done)
share/man/
share/man/man1/
share/man/man1/kadrix.1
share/metainfo/
share/metainfo/io.github.kadrix.Kadrix.metainfo.xml"
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
actual=$(listing "$PREFIX")
[ "$actual" = "$expected" ] ||
  bad "installed files differ from the expected ones:
$(printf '%s\n' "$expected" >"$WORK/expected"; printf '%s\n' "$actual" | diff "$WORK/expected" - || true)"

share=$PREFIX/share
[ -x "$PREFIX/bin/kadrix" ] || bad "bin/kadrix is not executable"

out=$(desktop-file-validate "$share/applications/io.github.kadrix.Kadrix.desktop" 2>&1) && [ -z "$out" ] ||
  bad "desktop-file-validate: $out"

out=$(appstreamcli validate --no-net --explain "$share/metainfo/io.github.kadrix.Kadrix.metainfo.xml" 2>&1) ||
  bad "appstreamcli validate: $out"
# The component must launch the desktop entry installed beside it.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
  "$share/metainfo/io.github.kadrix.Kadrix.metainfo.xml")
[ -f "$share/applications/$launchable" ] || bad "the metainfo launches \"$launchable\", which is not installed"
# The portal finds a program outside a sandbox by the entry named after its application id.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$share/metainfo/io.github.kadrix.Kadrix.metainfo.xml")
[ "$launchable" = "$id.desktop" ] || bad "the metainfo launches \"$launchable\", not the entry named after its id $id"
# The entry names the installed program by its full path (KWin matches it to the caller).
exec_line=$(grep '^Exec=' "$share/applications/$id.desktop")
[ "$exec_line" = "Exec=\"$PREFIX/bin/kadrix\"" ] || bad "the entry says $exec_line, not the installed program"

# KWin's screenshot interface answers only programs whose entry carries this key.
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$share/applications/$id.desktop" ||
  bad "the entry does not open org.kde.KWin.ScreenShot2"

# groff's own warnings (-wall) and man's: both print nothing for a clean page.
out=$(groff -wall -mandoc -t -z "$share/man/man1/kadrix.1" 2>&1) && [ -z "$out" ] || bad "groff: $out"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/kadrix.1" 2>&1 >/dev/null) && [ -z "$out" ] ||
  bad "man --warnings: $out"

check_icons "$share/icons/hicolor"
finish
