#!/bin/bash
# "screenshots" beside the exe is a plain file, so the picture cannot be saved: one stop box
# captioned Kadrix with an OK button says why, before the main window shows; after OK the
# window shows and closes itself, the exit code is 1, and no JPEG is written anywhere.
# Usage: failure.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

start_display
echo "not a folder" >"$WORK/app/screenshots"

before=$(date +%s)
run_probe "$LOCALE" --reason
after=$(date +%s)

expect box_count 1
expect box_caption Kadrix
# Nothing was saved: whoever started the program learns that from its exit code.
expect_form_came_and_went 322x103 1
[ "$(value shown_order)" = "box form" ] || fail "the main window showed before the box (shown: $(value shown_order))"
expect box_icon hand
expect box_buttons OK

# The system's own words for the error, as the probe met it creating a file in the same place.
reason=$(value create_reason)
[ -n "$reason" ] && [ "$(value create_error)" -gt 0 ] || fail "the probe could not tell why creating the file fails"
expect_create_failure_text "$reason" "$before" "$after" "$LOCALE"

[ -f "$WORK/app/screenshots" ] || fail "the plain file \"screenshots\" is gone"
[ "$(cat "$WORK/app/screenshots")" = "not a folder" ] || fail "the plain file \"screenshots\" was changed"
[ -z "$(find "$WORK" -name '*.jpg')" ] || fail "a JPEG was written: $(find "$WORK" -name '*.jpg')"
[ "$(files_under "$WORK/app" | tr '\n' ' ')" = "kadrix.exe screenshots " ] ||
    fail "files beside the exe changed: $(files_under "$WORK/app")"
note "ok"
