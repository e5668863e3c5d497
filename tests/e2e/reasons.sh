#!/bin/bash
# Beside a program whose folder cannot be written to (Program Files, a read-only medium),
# "screenshots" cannot be made: the box gives that failure's own reason, as the system words
# it for the folder, not "path not found" for the file; then the program goes on as after
# any failure, and nothing is written.
# Usage: reasons.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8

# Root may write anywhere the permissions forbid; an immutable folder stops it too.
if [ "$(id -u)" = 0 ]; then
    IMMUTABLE=$WORK/app
    chattr +i "$WORK/app" || { echo "SKIP: cannot make a folder unwritable here (chattr +i refused)"; exit 77; }
else
    chmod a-w "$WORK/app"
fi

start_display
before=$(date +%s)
run_probe "$LOCALE" --folder-reason
after=$(date +%s)
if [ -n "${IMMUTABLE:-}" ]; then chattr -i "$WORK/app"; else chmod u+w "$WORK/app"; fi

expect box_count 1
# Nothing was saved: whoever started the program learns that from its exit code.
expect_form_came_and_went 322x103 1
# Access denied, not the "path not found" of a file in a folder that is missing.
expect folder_error 5
reason=$(value folder_reason)
expect_create_failure_text "$reason" "$before" "$after" "$LOCALE"
[ "$(files_under "$WORK/app" | tr '\n' ' ')" = "kadrix.exe " ] || fail "files beside the exe changed: $(files_under "$WORK/app")"
note "ok"
