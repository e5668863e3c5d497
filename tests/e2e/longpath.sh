#!/bin/bash
# Started from a folder whose path is far longer than MAX_PATH, the program still saves its
# picture in screenshots beside itself and exits with 0.
# Usage: longpath.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

deep=$WORK/app
while [ "${#deep}" -le 300 ]; do
    deep=$deep/a-folder-with-a-rather-long-name-$(printf '%05d' "${#deep}")
done
mkdir -p "$deep"
mv "$WORK/app/kadrix.exe" "$deep/kadrix.exe"
exe_path=$(winpath "$deep/kadrix.exe")
note "exe path is ${#exe_path} characters: $exe_path"

start_display

# Wine's CreateProcessW refuses paths over MAX_PATH even with \\?\, so the probe cannot
# start it; the wine loader can, from a Unix path. It is started from a short working
# folder, since Wine cannot enter a long one either.
old=$(files_under "$WORK/app")
before=$(date +%s)
rc=0
(cd "$WORK" && LANG=$LOCALE LC_ALL=$LOCALE timeout 60 "$WINE_RUN" "$deep/kadrix.exe") >"$WORK/aux/wine.log" 2>&1 || rc=$?
after=$(date +%s)
[ "$rc" != 124 ] || fail "the program did not end within 60 s"
[ "$rc" = 0 ] || fail "exit code $rc: $(cat "$WORK/aux/wine.log")"

one_new_file "$WORK/app" "$old" || fail "expected exactly one new file, found: $(echo "${NEW_FILES:-none}" | tr '\n' ' ')"
shot=$NEW_FILES
[ "$(dirname "$WORK/app/$shot")" = "$deep/screenshots" ] || fail "the new file $shot is not in screenshots beside the exe"
expect_name "$(basename "$shot")" "$before" "$after" "$BUILD" "$LOCALE"
[ "$(identify -format '%m %wx%h' "$WORK/app/$shot")" = "JPEG 1920x1080" ] || fail "$shot is not a 1920x1080 JPEG"
note "ok"
