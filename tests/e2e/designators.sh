#!/bin/bash
# Designators of the user's own, as Windows' Region settings take them (the prefix's
# HKCU\Control Panel\International, s1159 and s2359), that a file name cannot hold: "a/m"
# would make the name a path into a folder "...a", ":" names a stream on NTFS and is refused
# by FAT and SMB shares, a tab is refused everywhere. Each such character is written as "-",
# as the time separator is. Designators that are equal ("x" and "x") would give 5:07 and
# 17:07 one name: the 24-hour clock instead. Each run saves its one picture in screenshots
# beside the exe and shows no box.
# Runs in a prefix of its own, since the designators are a setting of the prefix.
# Usage: designators.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

export KADRIX_WINEPREFIX="$WORK/../wineprefix-designators"
cleanup_push 'WINEPREFIX=$KADRIX_WINEPREFIX wineserver -k 2>/dev/null'

# Both at once, under the runs' own locale: Wine rewrites the International settings when a
# process starts under another. A .reg file's strings take any character but " and \ as
# it stands.
set_designators() {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\International]\r\n"s1159"="%s"\r\n"s2359"="%s"\r\n' \
        "$1" "$2" >"$WORK/aux/designators.reg"
    LANG=$LOCALE LC_ALL=$LOCALE "$WINE_RUN" reg import "$(winpath "$WORK/aux/designators.reg")" \
        >"$WORK/aux/reg.log" 2>&1 ||
        fail "could not set the designators: $(cat "$WORK/aux/reg.log")"
}

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

tab=$'\t'
# AM PM HOUR FORM: the run at that hour must give a name of that form.
for run in "a/m p/m 5 %Y-%m-%d-%-I-%M-%S a-m.jpg" "a/m p/m 17 %Y-%m-%d-%-I-%M-%S p-m.jpg" \
    "a:m p:m 17 %Y-%m-%d-%-I-%M-%S p-m.jpg" "a${tab}m p${tab}m 5 %Y-%m-%d-%-I-%M-%S a-m.jpg" \
    "x x 5 %Y-%m-%d-%-H-%M-%S.jpg" "x x 17 %Y-%m-%d-%-H-%M-%S.jpg"; do
    IFS=' ' read -r am pm hour NAME_FORMAT <<<"$run"
    set_designators "$am" "$pm"
    TZ=$(tz_for_hour "$hour")
    note "run with $(printf '%q' "$am") and $(printf '%q' "$pm") at $hour o'clock ($TZ)"
    old=$(files_under "$WORK/app")
    before=$(date +%s)
    run_probe "$LOCALE"
    after=$(date +%s)
    expect box_count 0
    expect_form_came_and_went
    one_new_file "$WORK/app" "$old" ||
        fail "expected exactly one new file, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
    note "new file beside the exe: $NEW_FILES"
    case $NEW_FILES in
        screenshots/*/*) fail "the picture '$NEW_FILES' is in a folder inside screenshots" ;;
        screenshots/*) ;;
        *) fail "the new file '$NEW_FILES' is not in screenshots beside the exe" ;;
    esac
    expect_name "${NEW_FILES#screenshots/}" "$before" "$after" "$BUILD" "$LOCALE"
    expect_jpeg_format "$WORK/app/$NEW_FILES" 1920x1080
done
note "ok"
