#!/bin/bash
# One run on a virtual display covered by a known scene: the program writes exactly one JPEG
# of the screen beside itself, named by the clock in the form of the locale Wine runs under,
# shows its window, which closes itself, and exits with 0. With FOLDER "existing" the
# screenshots folder is there already, holding an earlier file that must stay as it is;
# with "fresh" the program makes it. The run happens at HOUR o'clock local time.
# Usage: capture.sh EXE WINE_RUN PROBE WORK LOCALE FOLDER HOUR
source "$(dirname "$0")/lib.sh"
LOCALE=$1 FOLDER=$2 HOUR=$3
TZ=$(tz_for_hour "$HOUR")
note "run at $HOUR o'clock ($TZ)"

earlier="screenshots/2000-01-01-12-00-00 AM.jpg"
case $FOLDER in
    existing) mkdir "$WORK/app/screenshots" && echo "an earlier picture" >"$WORK/app/$earlier" ;;
    fresh) ;;
    *) fail "FOLDER is 'existing' or 'fresh', not '$FOLDER'" ;;
esac

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

old=$(files_under "$WORK/app")
before=$(date +%s)
run_probe "$LOCALE"
after=$(date +%s)

expect box_count 0
expect shown_order form
expect_form_came_and_went

if [ "$FOLDER" = existing ]; then
    [ "$(cat "$WORK/app/$earlier" 2>/dev/null)" = "an earlier picture" ] || fail "the earlier file was changed or removed"
fi
one_new_file "$WORK/app" "$old" || fail "expected exactly one new file, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
note "new file beside the exe: $NEW_FILES"
shot=$NEW_FILES
case $shot in
    screenshots/*) ;;
    *) fail "the new file '$shot' is not in screenshots beside the exe" ;;
esac
[ -z "$(find "$WORK" -name '*.jpg' ! -path "$WORK/app/$shot" ! -path "$WORK/app/$earlier")" ] ||
    fail "a JPEG was written elsewhere too"
expect_name "${shot#screenshots/}" "$before" "$after" "$BUILD" "$LOCALE"

shot=$WORK/app/$shot
expect_jpeg_format "$shot"
djpeg -ppm "$shot" >"$WORK/aux/shot.ppm"
size=$(identify -format '%wx%h' "$WORK/aux/shot.ppm")
[ "$size" = 1920x1080 ] || fail "the picture is $size, the screen 1920x1080"

# The program's window would be part of the picture had it been on the screen when the
# screen was read; the worst-tile figure would show it.
looks_like "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm" || fail "the picture is not the screen"

expect_near_misses_rejected "$WORK/aux/shot.ppm" "$WORK/aux/screen.ppm"
note "ok"
