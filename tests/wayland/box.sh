#!/bin/bash
# Under sway the box is a window of sway's own, though DISPLAY names sway's XWayland. The
# program's folder is the test's (root's, 0755), so the program, run as sway's user, cannot
# make its screenshots folder there and saves no picture. One box shows: the one toplevel
# the program made, captioned Kadrix, and the one view sway shows, of application id kadrix,
# an xdg-shell window with the focus; XWayland maps no window. The box says "Cannot create
# file "<its path>". Permission denied." (on the screen, read by OCR, and on stderr word for
# word), holds the program until Return, pressed on sway's seat, dismisses it; then the
# program exits with 1 and no file is left anywhere.
# Usage: box.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

start_sway
chown root:root "$WORK/app"
chmod 0755 "$WORK/app"
before=$(files_under "$WORK" | grep -v '^aux/')
from=$(date +%s)
start_kadrix "$LOCALE"
expect_native_box "Cannot create file "
to=$(date +%s)
name=$(echo "$BOX_SAID" | sed -n 's|^Kadrix: Cannot create file ".*/screenshots/\(.*\)"\. .*|\1|p')
[ -n "$name" ] && [ "$BOX_SAID" = "Kadrix: Cannot create file \"$WORK/app/screenshots/$name\". Permission denied." ] ||
    fail "stderr says '$BOX_SAID', expected 'Kadrix: Cannot create file \"$WORK/app/screenshots/<name>\". Permission denied.'"
expect_name "$name" "$from" "$to" "$BUILD" "$LOCALE"

views=$(sway_views)
[ "$(echo "$views" | grep -c .)" = 1 ] || fail "sway shows other windows than one: $(echo "$views" | tr '\n' ';')"
read -r app shell focused x y w h title <<<"$views"
[ "$app $shell $focused $title" = "kadrix xdg_shell true Kadrix" ] ||
    fail "sway shows the box as '$views', not as kadrix's xdg_shell window captioned Kadrix, with the focus"
note "sway shows the box: $views"
expect_no_x_window
# The box is drawn a moment after it is shown; a path too long for one line stands on a
# line of its own.
wait_until 50 eval 'text=$(box_text "$x" "$y" "$w" "$h" HEADLESS-1); [[ $text == "Cannot create file "*"Permission denied." ]]' ||
    fail "the box says '$text', expected 'Cannot create file \"<path>\". Permission denied.' (read by OCR)"
note "the box says: $text"

sway_key Return
RUN_RC=0
wait "$KADRIX_PID" || RUN_RC=$?
[ "$RUN_RC" != 124 ] || fail "the program did not end within ${RUN_TIMEOUT}s after Return"
expect_exit_1
[ "$(files_under "$WORK" | grep -v '^aux/')" = "$before" ] ||
    fail "files changed: $(comm -3 <(echo "$before") <(files_under "$WORK" | grep -v '^aux/') | tr '\n' ' ')"
note "ok"
