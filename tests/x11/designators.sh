#!/bin/bash
# Locales of one's own, made with localedef into a private LOCPATH, whose designators hold
# what a file name cannot: "a/m" would make the name a path into a folder "...a", ":" and a
# tab give names that Windows, SMB shares and FAT refuse. Each such character is written as
# "-", as the time separator is. Designators that are equal ("x" and "x") would give 05:07
# and 17:07 one name: the 24-hour clock instead. Each run saves its one picture beside the
# program, exit code 0.
# Usage: designators.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"

# en_US with its am_pm line replaced: NAME AM PM in localedef's notation, one a line.
locales="slash a<U002F>m p<U002F>m
colon a<U003A>m p<U003A>m
tab a<U0009>m p<U0009>m
same x x"
LOCALES=$WORK/aux/locales
mkdir -p "$LOCALES"
pids=()
while read -r name am pm; do
    sed "s|^am_pm.*|am_pm \"$am\";\"$pm\"|" /usr/share/i18n/locales/en_US >"$WORK/aux/$name.src"
    grep -qxF "am_pm \"$am\";\"$pm\"" "$WORK/aux/$name.src" || fail "en_US's source has no am_pm line to replace"
    # -c: en_US's source draws warnings that are no errors.
    localedef -c -i "$WORK/aux/$name.src" -f UTF-8 "$LOCALES/$name.UTF-8" >"$WORK/aux/$name.localedef" 2>&1 &
    pids+=($!)
done <<<"$locales"
# Their own: the display and the watcher run on.
wait "${pids[@]}" || true
while read -r name am pm; do
    [ -f "$LOCALES/$name.UTF-8/LC_TIME" ] || fail "localedef made no $name locale: $(cat "$WORK/aux/$name.localedef")"
done <<<"$locales"
RUN_AS=(env "LOCPATH=$LOCALES")

# NAME HOUR FORM: the run under that locale at that hour must give a name of that form.
for run in "slash 5 %Y-%m-%d-%I-%M-%S a-m.jpg" "slash 17 %Y-%m-%d-%I-%M-%S p-m.jpg" \
    "colon 17 %Y-%m-%d-%I-%M-%S p-m.jpg" "tab 5 %Y-%m-%d-%I-%M-%S a-m.jpg" \
    "same 5 %Y-%m-%d-%H-%M-%S.jpg" "same 17 %Y-%m-%d-%H-%M-%S.jpg"; do
    read -r name hour NAME_FORMAT <<<"$run"
    TZ=$(tz_for_hour "$hour")
    note "run under $name at $hour o'clock ($TZ)"
    wait_for_screen "$WORK/aux/screen.ppm"
    capture_once "$name.UTF-8" 1920x1080
done
# The picture of each run is in screenshots itself: no folder was made inside it.
[ -z "$(find "$WORK/app/screenshots" -mindepth 1 -type d)" ] ||
    fail "folders in screenshots: $(find "$WORK/app/screenshots" -mindepth 1 -type d)"
note "ok"
