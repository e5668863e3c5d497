#!/bin/bash
# The program's folder reaches the file system as its name is stored, whatever the bytes:
# a Latin-1 "J\xfcrgen" from an old archive, bytes ff fe, and an overlong c0 ae c0 ae
# (which a lax UTF-8 reader takes for ".."), each beside a folder whose name is U+FFFD
# U+FFFD, which a reader that makes U+FFFD of bad bytes would write into. Each run saves
# its one picture into screenshots beside itself, exit code 0, and nothing anywhere else.
# A message shows the bytes as U+FFFD, in well-formed UTF-8, about the real path.
# Usage: folders.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

decoy=$'dirs/\xef\xbf\xbd\xef\xbf\xbd'
mkdir -p "$WORK/$decoy"
for folder in $'dirs/J\xfcrgen' $'dirs/\xff\xfe' $'dirs/x/\xc0\xae\xc0\xae'; do
    APP_DIR=$folder
    mkdir -p "$WORK/$APP_DIR"
    cp "$WORK/app/kadrix" "$WORK/$APP_DIR/kadrix"
    note "run in $(printf '%q' "$APP_DIR")"
    wait_for_screen "$WORK/aux/screen.ppm"
    # capture_once: exit code 0, one new file under WORK, in screenshots beside this copy.
    capture_once "$LOCALE" 1920x1080
done
[ -z "$(ls -A "$WORK/$decoy")" ] || fail "files in the folder named U+FFFD U+FFFD: $(ls -A "$WORK/$decoy")"

# "screenshots" beside the Latin-1 copy is a plain file: the box and stderr name the real
# folder's reason ("Not a directory", not the "No such file or directory" of another path),
# with U+FFFD for the byte that is no character.
APP_DIR=$'dirs/J\xfcrgen'
rm -rf "$WORK/$APP_DIR/screenshots"
echo "not a folder" >"$WORK/$APP_DIR/screenshots"
start_kadrix "$LOCALE"
box_shown() { watched | awk '$2 == "expose" && $4 == "class=Kadrix" { found = 1 } END { exit !found }'; }
wait_until 300 box_shown || fail "no box was shown: $(cat "$WORK/aux/err")"
name=$(sed -n 's|^Kadrix: Cannot create file ".*/screenshots/\(.*\)"\. .*|\1|p' "$WORK/aux/err")
want="Kadrix: Cannot create file \"$WORK/dirs/J"$'\xef\xbf\xbd'"rgen/screenshots/$name\". Not a directory."
[ -n "$name" ] && [ "$(cat "$WORK/aux/err")" = "$want" ] ||
    fail "stderr says '$(cat "$WORK/aux/err")', expected '$want' (<name> the picture's)"
box=$(mapped_windows Kadrix)
wait_until 50 eval '[ "$(xdotool getwindowfocus)" = "$((box))" ]' ||
    fail "the box does not have input focus (window $(xdotool getwindowfocus) has)"
xdotool key Return
RUN_RC=0
wait "$KADRIX_PID" || RUN_RC=$?
[ "$RUN_RC" != 124 ] || fail "the program did not end within ${RUN_TIMEOUT}s after Return"
expect_exit_1
[ "$(cat "$WORK/$APP_DIR/screenshots")" = "not a folder" ] || fail "the plain file \"screenshots\" was changed"
note "ok"
