#!/bin/bash
# Nothing already in screenshots is ever replaced. Every name the clock could give during
# the test is taken beforehand by a file of its own: a run takes "<name> (2).jpg" and leaves
# the earlier files byte for byte as they were. Two runs started together, with the names
# taken and without, give two valid pictures under two names and neither shows a box.
# Usage: names.sh EXE WINE_RUN PROBE WORK
source "$(dirname "$0")/lib.sh"
LOCALE=en_US.UTF-8
SHOTS=$WORK/app/screenshots
RUN_TIMEOUT=60

start_display
# Long enough for every run below, however slow the machine.
fill_names "$SHOTS" $((4 * RUN_TIMEOUT)) "$BUILD" "$LOCALE"
note "$FILLED names taken beforehand"

note "one run, every name taken"
old=$(files_under "$SHOTS")
before=$(date +%s)
run_probe "$LOCALE"
after=$(date +%s)
expect box_count 0
expect_form_came_and_went
expect_filled_names_kept "$SHOTS"
one_new_file "$SHOTS" "$old" || fail "expected exactly one new file, found: $(echo "${NEW_FILES:-none}" | tr '\n' ';')"
new=$NEW_FILES
[[ $new == *" (2).jpg" ]] || fail "the run wrote '$new', not the first free number (2)"
expect_name "$new" "$before" "$after" "$BUILD" "$LOCALE" "$SHOTS"
expect_jpeg_format "$SHOTS/$new" 1920x1080

# Two runs started at once race for the same free name; the system's exclusive create
# lets one have it and sends the other on to the next. A box would hold its program until
# the time limit, so two runs that end by themselves with 0 showed none.
two_at_once() {
    local old from to
    old=$(files_under "$SHOTS")
    from=$(date +%s)
    run_twice_at_once "$LOCALE" "$WINE_RUN" "$WORK/app/kadrix.exe"
    to=$(date +%s)
    expect_new_pictures 2 "$SHOTS" "$old" "$from" "$to" "$LOCALE" 1920x1080
}

note "two runs at once, every name taken"
two_at_once
expect_filled_names_kept "$SHOTS"

note "two runs at once into a folder yet to be made"
rm -rf "$SHOTS"
two_at_once
note "ok"
