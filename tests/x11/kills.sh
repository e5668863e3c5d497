#!/bin/bash
# Runs ended at random instants across a run's whole span, by SIGKILL, SIGTERM, SIGHUP and by
# the X server's own death (a session ending). After each, one more run starts at once, in
# the same second more often than not. Then the folder may hold only whole JPEGs that decode
# without a warning, and the next run's name has a number only when a whole picture holds
# the name before it. Prints the table: runs, pictures complete, empty, partial, per way.
# The instants come from a seed, printed; KADRIX_KILL_SEED repeats a sequence.
# Usage: kills.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

SEED=${KADRIX_KILL_SEED:-$(($(date +%s%N) % 1000000))}
RANDOM=$SEED
note "seed $SEED (KADRIX_KILL_SEED=$SEED repeats it)"
RUNS_PER_WAY=${KADRIX_KILL_RUNS:-10}
LOCALE=en_US.UTF-8

start_display
make_scene 1920 1080 "$WORK/aux/scene.ppm"
show_scene "$WORK/aux/scene.ppm" "$WORK/aux/screen.ppm"
SHOTS=$WORK/app/screenshots

now_ms() { date +%s%3N; }
pause_ms() { sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"; }

# The program in the background, itself (not a wrapper), so that a signal reaches it; its
# pid goes to KADRIX_PID.
start_bare() {
    (cd "$WORK" && LANG=$LOCALE LC_ALL=$LOCALE exec "$WORK/app/kadrix") </dev/null >"$WORK/aux/out" 2>"$WORK/aux/err" &
    KADRIX_PID=$!
    track "$KADRIX_PID"
}

# Waits for the program with a bound; its status goes to RUN_RC.
wait_bare() {
    wait_until 300 eval '! kill -0 "$KADRIX_PID" 2>/dev/null' || fail "the program did not end within 30s"
    RUN_RC=0
    wait "$KADRIX_PID" 2>/dev/null || RUN_RC=$?
}

# A throwaway X server for a run that sees it die; its display goes to THROWAWAY, its pid
# to THROWAWAY_PID.
start_throwaway() {
    local fdfile="$WORK/aux/throwaway"
    : >"$fdfile"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$fdfile" </dev/null >>"$WORK/aux/xvfb-throwaway.log" 2>&1 &
    THROWAWAY_PID=$!
    track "$THROWAWAY_PID"
    wait_until 100 test -s "$fdfile" || fail "Xvfb gave no display number"
    THROWAWAY=:$(head -n 1 "$fdfile")
}

# Sorts what the ended run left in the folder, beyond the files in BEFORE: whole pictures,
# empty files, anything else (cut off, or not a picture). Adds to the row's counts.
sort_leftovers() {
    local before=$1 way=$2 name file
    while read -r name; do
        [ -n "$name" ] || continue
        file=$SHOTS/$name
        if [ ! -s "$file" ]; then
            EMPTY[$way]=$((EMPTY[$way] + 1))
            note "  empty: $name"
        elif [[ $name == *.jpg ]] && djpeg -strict -outfile /dev/null "$file" 2>/dev/null; then
            COMPLETE[$way]=$((COMPLETE[$way] + 1))
        else
            PARTIAL[$way]=$((PARTIAL[$way] + 1))
            note "  not a whole picture: $name ($(stat -c %s "$file") bytes)"
        fi
    done < <(comm -13 <(echo "$before") <(ls -A "$SHOTS" 2>/dev/null))
}

# One whole run right after: it saves, and takes the base name unless a whole picture
# holds it. Then the folder holds nothing but whole pictures: this run has removed what a
# killed writer may have left.
following_run() {
    local before after old new file
    old=$(ls -A "$SHOTS" 2>/dev/null)
    before=$(date +%s)
    start_bare
    wait_bare
    after=$(date +%s)
    [ "$RUN_RC" = 0 ] || fail "the run after the kill ended with $RUN_RC: $(cat "$WORK/aux/err")"
    new=$(comm -13 <(echo "$old") <(ls -A "$SHOTS"))
    [ -n "$new" ] && [ "$(echo "$new" | wc -l)" = 1 ] || fail "the run after the kill made: ${new:-nothing}"
    expect_name "$new" "$before" "$after" "$BUILD" "$LOCALE" "$SHOTS"
    [[ $new == *" ("* ]] && NUMBERED=$((NUMBERED + 1))
    for file in "$SHOTS"/* "$SHOTS"/.[!.]*; do
        [ -e "$file" ] || continue
        [[ $file == *.jpg ]] && [ -s "$file" ] && djpeg -strict -outfile /dev/null "$file" 2>/dev/null ||
            fail "after the run that followed the kill, the folder holds '${file##*/}' ($(stat -c %s "$file") bytes), which is no whole picture"
    done
}

# A run's span: from start to its end, on this machine and build.
start=$(now_ms)
start_bare
wait_bare
[ "$RUN_RC" = 0 ] || fail "the first run ended with $RUN_RC: $(cat "$WORK/aux/err")"
SPAN=$(($(now_ms) - start))
note "a whole run takes $SPAN ms; runs are ended within the first $((SPAN * 6 / 5)) ms"

declare -A COMPLETE EMPTY PARTIAL RUNS
NUMBERED=0
WAYS=(KILL TERM HUP server)
for way in "${WAYS[@]}"; do
    COMPLETE[$way]=0 EMPTY[$way]=0 PARTIAL[$way]=0 RUNS[$way]=0
done

for ((round = 0; round < RUNS_PER_WAY; round++)); do
    for way in "${WAYS[@]}"; do
        delay=$((RANDOM % (SPAN * 6 / 5 + 1)))
        before=$(ls -A "$SHOTS" 2>/dev/null)
        if [ "$way" = server ]; then
            start_throwaway
            saved=$DISPLAY
            DISPLAY=$THROWAWAY
            start_bare
            DISPLAY=$saved
            pause_ms "$delay"
            kill -KILL "$THROWAWAY_PID" 2>/dev/null || true
            wait "$THROWAWAY_PID" 2>/dev/null || true
            wait_bare
            # Ended its own way: no line of Xlib's, exit code 1 and the reason; or done first.
            if [ "$RUN_RC" != 0 ]; then
                [ "$RUN_RC" = 1 ] || fail "after its X server died the program ended with $RUN_RC: $(cat "$WORK/aux/err")"
                grep -q '^Kadrix: ' "$WORK/aux/err" && ! grep -q 'XIO' "$WORK/aux/err" ||
                    fail "after its X server died the program said: $(cat "$WORK/aux/err")"
            fi
        else
            start_bare
            pause_ms "$delay"
            kill -"$way" "$KADRIX_PID" 2>/dev/null || true
            wait_bare
        fi
        RUNS[$way]=$((RUNS[$way] + 1))
        sort_leftovers "$before" "$way"
        following_run
    done
done

printf -- '-- %-8s %5s %9s %6s %8s\n' way runs complete empty partial
failed=0
for way in "${WAYS[@]}"; do
    printf -- '-- %-8s %5d %9d %6d %8d\n' "$way" "${RUNS[$way]}" "${COMPLETE[$way]}" "${EMPTY[$way]}" "${PARTIAL[$way]}"
    [ "$((EMPTY[$way] + PARTIAL[$way]))" = 0 ] || failed=1
done
note "runs after a kill that took a number: $NUMBERED"
[ "$failed" = 0 ] || fail "ended runs left files that are no whole pictures"
note "ok"
