#!/bin/sh
# The portable folder (the Linux archive's layout, as the "portable" component installs
# it) unpacked under a path that the desktop-entry Exec rules must quote and escape, and
# its install-desktop-entry.sh run in a fresh home: twice (the second run changes
# nothing), then with --remove.
. "$(dirname "$0")/lib.sh"

UNPACKED="$WORK/un packed \$HOME's"
cmake --install "$BUILD" --prefix "$UNPACKED" --component portable >"$WORK/install.log" 2>&1 ||
  fail "cmake --install --component portable failed: $(cat "$WORK/install.log")"

expected="kadrix/
kadrix/LICENSE
kadrix/README.md
kadrix/THIRD-PARTY-NOTICES.md
kadrix/icons/
kadrix/icons/hicolor/
$(for n in $ICON_SIZES; do printf 'kadrix/icons/hicolor/%sx%s/\nkadrix/icons/hicolor/%sx%s/apps/\nkadrix/icons/hicolor/%sx%s/apps/kadrix.png\n' $n $n $n $n $n $n; done)
kadrix/install-desktop-entry.sh
kadrix/kadrix
kadrix/kadrix.desktop"
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
actual=$(listing "$UNPACKED")
[ "$actual" = "$expected" ] ||
  bad "the portable folder differs from the expected one:
$(printf '%s\n' "$expected" >"$WORK/expected"; printf '%s\n' "$actual" | diff "$WORK/expected" - || true)"
check_icons "$UNPACKED/kadrix/icons/hicolor"

HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
register() {
  env -u XDG_DATA_HOME HOME="$HOME_DIR" "$UNPACKED/kadrix/install-desktop-entry.sh" "$@" >>"$WORK/script.log" 2>&1 ||
    fail "install-desktop-entry.sh $* failed: $(cat "$WORK/script.log")"
}
# Every file and folder under the home with its size, mode and modification time.
state() { (cd "$HOME_DIR" && find . -printf '%p %s %m %T@\n' | LC_ALL=C sort); }

register
first=$(state)
entry=$HOME_DIR/.local/share/applications/kadrix.desktop
[ -f "$entry" ] || fail "no entry at $entry"
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || bad "desktop-file-validate: $out"
# Inside Exec's quotes $ takes a backslash, which the string escaping of the file doubles.
want="Exec=\"$WORK/un packed \\\\\$HOME's/kadrix/kadrix\""
exec_line=$(grep '^Exec=' "$entry")
[ "$exec_line" = "$want" ] || bad "the entry's Exec is
  $exec_line
not
  $want"
check_icons "$HOME_DIR/.local/share/icons/hicolor"
# Everything but Exec is the shipped entry's.
grep -v '^Exec=' "$entry" >"$WORK/entry.rest"
grep -v '^Exec=' "$UNPACKED/kadrix/kadrix.desktop" | diff - "$WORK/entry.rest" >/dev/null ||
  bad "the entry differs from the shipped one beyond Exec"

register
[ "$(state)" = "$first" ] || bad "the second run changed the home:
$(printf '%s\n' "$first" >"$WORK/first"; state | diff "$WORK/first" - || true)"

register --remove
left=$(cd "$HOME_DIR" && find . -type f)
[ -z "$left" ] || bad "--remove left files behind: $left"
finish
