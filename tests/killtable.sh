# The table of runs ended at random instants, shared by the end-to-end scripts of both
# builds (sourced after their lib.sh). A script defines start_bare (the program in the
# background, itself and not a wrapper, its pid in KADRIX_PID, on $DISPLAY), wait_bare
# (its status in RUN_RC, waited for with a bound), set SHOTS and LOCALE, and calls
# kill_table. Each run is ended by SIGKILL, SIGTERM, SIGHUP or its X server's death (a
# session ending), at an instant drawn from SEED across a whole run's span. One more run
# follows each at once, in the same second more often than not. Then the folder may hold
# only whole JPEGs that decode without a warning, and that run's name has a number only
# when a whole picture holds the name before it. Prints runs, pictures complete, empty,
# partial, and hidden temporaries left until the next run, per way of ending. KADRIX_KILL_RUNS
# and KADRIX_KILL_WITHIN_MS set the runs per way and the span the instants are drawn from.

now_ms() { date +%s%3N; }
pause_ms() { sleep "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))"; }

# A throwaway X server for a run that sees it die (tools/lib.sh); its display goes to
# THROWAWAY, its pid to THROWAWAY_PID. The script pushes stop_throwaway onto its clean-up,
# which ends it if the script is ended first.
THROWAWAY_PID=''
start_throwaway() {
    mkdir -p "$WORK/aux/throwaway"
    xvfb_launch "$WORK/aux/throwaway" 1920x1080x24
    THROWAWAY_PID=$XVFB_PID
    xvfb_wait "$WORK/aux/throwaway" 100 || fail "Xvfb gave no display number"
    THROWAWAY=$XVFB_DISPLAY
}
stop_throwaway() {
    [ -z "$THROWAWAY_PID" ] || stop_xvfb "$THROWAWAY_PID" "$WORK/aux/throwaway"
    THROWAWAY_PID=''
}

# Sorts what the ended run left in the folder beyond the files in BEFORE into the row's
# counts: whole pictures, empty files, hidden temporaries, anything else (cut off).
sort_leftovers() {
    local before=$1 way=$2 name file
    while read -r name; do
        [ -n "$name" ] || continue
        file=$SHOTS/$name
        if [[ $name == .kadrix-*.tmp ]]; then
            TEMPORARY[$way]=$((TEMPORARY[$way] + 1))
        elif [ ! -s "$file" ]; then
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
    old=$(files_under "$SHOTS" | grep -v '^\.kadrix-' || true)
    before=$(date +%s)
    start_bare
    wait_bare
    after=$(date +%s)
    [ "$RUN_RC" = 0 ] || fail "the run after the kill ended with $RUN_RC: $(cat "$WORK/aux/err")"
    one_new_file "$SHOTS" "$old" || fail "the run after the kill made: ${NEW_FILES:-nothing}"
    new=$NEW_FILES
    expect_name "$new" "$before" "$after" "$BUILD" "$LOCALE" "$SHOTS"
    [[ $new == *" ("* ]] && NUMBERED=$((NUMBERED + 1))
    for file in "$SHOTS"/* "$SHOTS"/.[!.]*; do
        [ -e "$file" ] || continue
        [[ $file == *.jpg ]] && [ -s "$file" ] && djpeg -strict -outfile /dev/null "$file" 2>/dev/null ||
            fail "after the run that followed the kill, the folder holds '${file##*/}' ($(stat -c %s "$file") bytes), which is no whole picture"
    done
}

kill_table() {
    local seed=${KADRIX_KILL_SEED:-$(($(date +%s%N) % 1000000))}
    local runs_per_way=${KADRIX_KILL_RUNS:-10} start span within round way delay before saved failed
    RANDOM=$seed
    note "seed $seed (KADRIX_KILL_SEED=$seed repeats it)"

    # A run's span: from start to its end, on this machine and build.
    start=$(now_ms)
    start_bare
    wait_bare
    [ "$RUN_RC" = 0 ] || fail "the first run ended with $RUN_RC: $(cat "$WORK/aux/err")"
    span=$(($(now_ms) - start))
    # KADRIX_KILL_WITHIN_MS narrows the instants to a run's beginning, where the file is made.
    local within=${KADRIX_KILL_WITHIN_MS:-$((span * 6 / 5))}
    note "a whole run takes $span ms; runs are ended within the first $within ms"

    declare -gA COMPLETE EMPTY PARTIAL TEMPORARY RUNS
    NUMBERED=0
    local ways=(KILL TERM HUP server)
    for way in "${ways[@]}"; do
        COMPLETE[$way]=0 EMPTY[$way]=0 PARTIAL[$way]=0 TEMPORARY[$way]=0 RUNS[$way]=0
    done

    for ((round = 0; round < runs_per_way; round++)); do
        for way in "${ways[@]}"; do
            delay=$((RANDOM % (within + 1)))
            before=$(ls -A "$SHOTS" 2>/dev/null)
            if [ "$way" = server ]; then
                start_throwaway
                saved=$DISPLAY
                DISPLAY=$THROWAWAY
                start_bare
                DISPLAY=$saved
                pause_ms "$delay"
                kill -KILL "$THROWAWAY_PID" 2>/dev/null || true
                # The socket file the killed server left goes with it (tools/lib.sh).
                stop_throwaway
                wait_bare
                [ "$RUN_RC" = 0 ] || expect_end_without_server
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

    printf -- '-- %-8s %5s %9s %6s %8s %10s\n' way runs complete empty partial temporary
    failed=0
    for way in "${ways[@]}"; do
        printf -- '-- %-8s %5d %9d %6d %8d %10d\n' "$way" "${RUNS[$way]}" "${COMPLETE[$way]}" "${EMPTY[$way]}" \
            "${PARTIAL[$way]}" "${TEMPORARY[$way]}"
        [ "$((EMPTY[$way] + PARTIAL[$way]))" = 0 ] || failed=1
    done
    note "runs after a kill that took a number: $NUMBERED"
    [ "$failed" = 0 ] || fail "ended runs left files that are no whole pictures"
}
