#!/bin/bash
# The Linux archive under today's wlroots compositors, in the cached roots of the Debian
# releases that ship them (tools/lib.sh): sway 1.12, labwc 0.20 and wlmaker 0.8 of unstable
# (wlroots 0.20), of which sway and labwc offer image copy capture beside wlroots'
# screencopy, and sway 1.10 of Debian 13 (wlroots 0.18), which offers screencopy only. The
# compositor runs headless (pixman renderer) as an ordinary user, each output showing a
# scene of its own as its background (swaybg), either without XWayland (`off`: sway's
# `xwayland disable`; wlmaker has none) or with an XWayland that the compositor starts on an
# X client's first connection (`lazy`, DISPLAY set for kadrix); the user unpacks the archive
# into ~/Applications and runs its kadrix there with WAYLAND_DEBUG=1. Each case must
#   - take the copy its compositor should give: image copy capture where it is offered,
#     screencopy elsewhere, and never the other (by the requests in the protocol trace);
#   - show its window on Wayland itself: an xdg_toplevel captioned "Kadrix" that its
#     activation closes (destroyed before the 5 s limit would close it), and with a lazy
#     XWayland, leave it unstarted: no X server touched;
#   - end with 0, say nothing, and leave one picture, named by the clock, byte for byte the
#     JPEG that `cjpeg -quality 90 -dct float` makes of the primary output's pixels as the
#     release's grim reads them (the primary: the output at the layout's origin, not the
#     first announced nor the one at the layout's top left corner). wlmaker draws its own
#     dock and clip over the background: there the truth is the output once it holds still.
# Where the compositor takes keys from the virtual keyboard (sway, labwc), a run whose picture
# cannot be saved (its screenshots folder not writable) must show the box on Wayland too, with its
# text in a picture of the output (read by OCR), keep it until Return (pressed through wtype)
# and then end with 1, saving nothing.
# Under sway with one output, the archive's set-up command (install-desktop-entry.sh), run as
# the user runs it in the session, must print the exact bindsym line for Ctrl+Alt+K, which
# sway takes, and refuse a key that sway's configuration binds, naming the line; and for a
# copy unpacked under a folder whose name sway and sh must both be given quoted
# (ODD_FOLDER, tests/desktops/lib.sh), the line it prints, put into sway's configuration as
# the user is told, must make Ctrl+Alt+K (pressed through the virtual keyboard, wtype) start
# that kadrix, whose picture must come.
# Prints a line a case: release, compositor and version, XWayland, outputs, route, window,
# picture identical, and the wall-clock seconds of the whole run.
# WLROOTS_CASES names the cases to run by their numbers (default: all).
# Usage: wlroots.sh LINUX.tar.gz WORK
set -eu
ARCHIVE=$(realpath "$1")
WORK=$(realpath -m "$2")
REPO=$(cd "$(dirname "$0")/../.." && pwd)
source "$REPO/tests/desktops/lib.sh"

PACKAGES="swaybg grim xwayland fonts-dejavu-core fontconfig wtype"

# Each case: release | compositor | the copy kadrix must take | XWayland | its outputs, "NAME
# WxH X Y" each, in the order the compositor makes them (HEADLESS-1 is its own; sway
# announces each further one later).
CASES=(
    "sid | sway | ext-image-copy-capture | off | HEADLESS-1 1920x1080 0 0"
    # The output first announced lies at the layout's top left corner, left of the origin.
    "sid | sway | ext-image-copy-capture | lazy | HEADLESS-1 1280x720 -1280 0, HEADLESS-2 1920x1080 0 0"
    # labwc's and wlmaker's one headless output, as they make it.
    "sid | labwc | ext-image-copy-capture | lazy | HEADLESS-1 1280x720 0 0"
    "sid | wlmaker | wlr-screencopy | off | HEADLESS-1 1280x720 0 0"
    "trixie | sway | wlr-screencopy | off | HEADLESS-1 1920x1080 0 0"
    "trixie | sway | wlr-screencopy | lazy | HEADLESS-1 1280x720 -1280 0, HEADLESS-2 1920x1080 0 0"
)

rm -rf "$WORK"
mkdir -p "$WORK"

# Headless sway, with XWayland as the case has it (`lazy`: sway's own way, started on an X
# client's first connection).
start_sway() {
    local xwayland=disable
    [ "$1" = off ] || xwayland=enable
    cat >"$KX_ROOT$DESKTOP_HOME/sway.conf" <<EOF
xwayland $xwayland
bindsym Mod1+Control+j exec true
exec sh -c 'echo "\$DISPLAY" >$DESKTOP_HOME/display'
EOF
    start_desktop "$AUX/sway.log" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$DESKTOP_HOME/sway.conf"
    wait_for_wayland sway
    wait_until 100 eval 'ipc=$(cd "$KX_ROOT$DESKTOP_RUN" && ls sway-ipc.*.sock 2>/dev/null)' ||
        fail "sway made no IPC socket: $(tail -n 20 "$AUX/sway.log")"
    DESKTOP_ENV+=("SWAYSOCK=$DESKTOP_RUN/$ipc")
    if [ "$1" = lazy ]; then
        note_x_display sway "$DESKTOP_HOME/display"
    else
        wait_until 100 test -e "$KX_ROOT$DESKTOP_HOME/display" || fail "sway ran nothing of its configuration"
        [ -z "$(cat "$KX_ROOT$DESKTOP_HOME/display")" ] ||
            fail "sway without XWayland gave its programs DISPLAY=$(cat "$KX_ROOT$DESKTOP_HOME/display")"
    fi
}

# Headless wlmaker (it has no XWayland) with its one output; the background of each output
# of `entries` by swaybg, under wlmaker's dock and clip.
start_wlmaker() {
    start_desktop "$AUX/wlmaker.log" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman wlmaker
    wait_for_wayland wlmaker
    for entry in "${entries[@]}"; do
        read -r name _ <<<"$entry"
        as_user sh -c "swaybg -o $name -i /tmp/scene-$name.png -m fill >/dev/null 2>&1 &"
    done
}

# Output NAME at MODE and X,Y showing SCENE (inside the root) at its own pixels; outputs
# past HEADLESS-1 are made first.
sway_output() {
    local name=$1 mode=$2 x=$3 y=$4 scene=$5
    while ! as_user swaymsg -t get_outputs -p | grep -q "^Output $name "; do
        [ "$(as_user swaymsg -t get_outputs -p | grep -c '^Output ')" -lt 4 ] || fail "sway made no output $name"
        as_user swaymsg create_output >/dev/null || fail "sway made no new output"
    done
    # "--": a negative position would read as an option.
    as_user swaymsg -- output "$name" resolution "$mode" position "$x" "$y" bg "$scene" fill >/dev/null ||
        fail "sway refused output $name $mode at $x,$y"
}

# The outputs as sway lays them out: "NAME WxH X Y" each, joined by ", ", sorted by name.
sway_layout() {
    as_user swaymsg -t get_outputs -p | awk '
        /^Output / { name = $2 }
        /Current mode:/ { mode = $3 }
        /Position:/ { split($2, p, ","); print name, mode, p[1], p[2] }' | sort | paste -sd, | sed 's/,/, /g'
}

# wlmaker's output shows the scene but for the dock and the clip along its right edge.
scene_left_of_dock() {
    read_output "$primary" "$AUX/now.ppm" &&
        convert "$AUX/now.ppm" -crop 1100x720+0+0 +repage "$AUX/now-left.ppm" &&
        convert "$AUX/scene-$primary.png" -crop 1100x720+0+0 +repage "$AUX/scene-left.ppm" &&
        [ "$(compare -metric AE "$AUX/scene-left.ppm" "$AUX/now-left.ppm" null: 2>&1)" = 0 ]
}

output_shows() { read_output "$1" "$AUX/now.ppm" && [ "$(compare -metric AE "$2" "$AUX/now.ppm" null: 2>&1)" = 0 ]; }

# The set-up command under sway: the line printed, sway takes it; a key bound refused.
setup_case() {
    local setup=${APP%/kadrix}/install-desktop-entry.sh rc=0 line
    line="    bindsym Ctrl+Alt+k exec $APP"
    as_user XDG_CURRENT_DESKTOP=sway "$setup" </dev/null >"$AUX/setup.out" 2>"$AUX/setup.err" || rc=$?
    [ "$rc" = 0 ] && [ ! -s "$AUX/setup.err" ] || fail "case $n: install-desktop-entry.sh ended with $rc: $(cat "$AUX/setup.err")"
    grep -qxF "$line" "$AUX/setup.out" || fail "case $n: the set-up did not print '$line': $(cat "$AUX/setup.out")"
    as_user swaymsg "${line#    }" >"$AUX/swaymsg.log" 2>&1 || fail "case $n: sway refused the printed line: $(cat "$AUX/swaymsg.log")"
    rc=0
    as_user XDG_CURRENT_DESKTOP=sway "$setup" --key Ctrl+Alt+J </dev/null >"$AUX/taken.out" 2>"$AUX/taken.err" || rc=$?
    [ "$rc" = 1 ] && grep -qF 'Ctrl+Alt+J is taken by the line "bindsym Mod1+Control+j exec true"' "$AUX/taken.err" ||
        fail "case $n: a key that sway binds: exit code $rc, said '$(cat "$AUX/taken.out" "$AUX/taken.err")'"
    printf '%s: sway %s, set-up: "%s" printed and taken by sway; Ctrl+Alt+J refused (bound)\n' "$release" "$version" "${line#    }"
}

# Scales and turns set at run time in the sessions of two sway outputs, each "NAME SCALE
# TRANSFORM X Y" (sway's words; positions in layout units), joined by ",": the primary
# (HEADLESS-2, 1920x1080, at the origin) at 2, at 1.5, turned at 1.5, and beside an output of
# another scale both ways. The copy is the primary output's own, whatever the scales: its
# picture must be byte for byte cjpeg's JPEG of grim's read of that output, turned where it
# is turned.
SWAY_SCALED=(
    "HEADLESS-2 2 normal 0 0, HEADLESS-1 2 normal -640 0"
    "HEADLESS-2 1.5 normal 0 0, HEADLESS-1 1.5 normal -853 0"
    "HEADLESS-2 1.5 90 0 0, HEADLESS-1 1 normal -1280 0"
    "HEADLESS-2 2 normal 0 0, HEADLESS-1 1 normal -1280 0"
    "HEADLESS-2 1 normal 0 0, HEADLESS-1 2 normal -640 0"
)
# Output NAME's scale, transform and position as sway reports them: "SCALE TRANSFORM X Y".
sway_output_state() {
    as_user swaymsg -t get_outputs -p | awk -v name="$1" '
        /^Output / { on = ($2 == name) }
        on && /Scale factor:/ { scale = $3 + 0 }
        on && /Transform:/ { transform = $2 }
        on && /Position:/ { split($2, p, ",") }
        END { printf "%g %s %s %s\n", scale, transform, p[1], p[2] }'
}
# The window of the last run (trace_window), and with a lazy XWayland, that none was
# started: "window on Wayland, closed by its activation after N s" into WINDOW.
window_checked() {
    local shown
    shown=$(trace_window "$AUX") || fail "case $n: $shown (trace in $AUX/trace)"
    if [ "$xwayland" = lazy ]; then
        ! x_server_runs || fail "case $n: an X server runs in the session after kadrix's run"
    fi
    WINDOW="window on Wayland, closed by its activation after $shown s"
}

# A run whose picture cannot be saved: the box on Wayland, read in a picture of the output,
# dismissed by Return; exit code 1, nothing saved.
box_case() {
    local folder=${APP%/kadrix} pid rc=0 said old
    read_output "$primary" "$AUX/before-box.ppm"
    mkdir -p "$KX_ROOT$folder/screenshots"
    old=$(files_under "$KX_ROOT$folder/screenshots")
    chmod 555 "$KX_ROOT$folder/screenshots"
    as_user WAYLAND_DEBUG=1 timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$APP" </dev/null >"$AUX/box.out" 2>"$AUX/box.trace" &
    pid=$!
    cleanup_push "stop_process $pid"
    # The box: the part of the output that changed, once it reads as the failure.
    wait_until 300 eval 'box_text; [[ $text == *"Cannot create file"*"Permission denied"* ]]' ||
        fail "case $n: no box reading 'Cannot create file ... Permission denied' on $primary (OCR: '$text'); $(grep -v '^\[' "$AUX/box.trace")"
    grep -qE '^\[ *[0-9.]+\]  -> xdg_toplevel[@#][0-9]+\.set_title\("Kadrix"\)$' "$AUX/box.trace" ||
        fail "case $n: the box is no xdg_toplevel captioned Kadrix (trace in $AUX/box.trace)"
    kill -0 "$pid" 2>/dev/null || fail "case $n: kadrix did not wait for its box"
    # wtype's keyboard is new to the compositor, which tells the window of it (the keyboard's
    # enter) as it passes on the first key: that press counts as held already, and only its
    # release comes. So Return twice; the box takes the second. (Another key first would
    # give Return wtype's second key code, 10, which FLTK reads as the digit row's "1".)
    as_user wtype -k Return -k Return >"$AUX/wtype.log" 2>&1 || fail "case $n: wtype: $(cat "$AUX/wtype.log")"
    wait "$pid" || rc=$?
    chmod 755 "$KX_ROOT$folder/screenshots"
    said=$(grep -v '^\[' "$AUX/box.trace" || true)
    [ "$rc" = 1 ] || fail "case $n: after its box kadrix ended with $rc, not 1: $said"
    [[ $said == "Kadrix: Cannot create file \"$folder/screenshots/"*'.jpg". Permission denied.' ]] ||
        fail "case $n: the failure on stderr: '$said'"
    [ "$(files_under "$KX_ROOT$folder/screenshots")" = "$old" ] ||
        fail "case $n: screenshots changed: $(files_under "$KX_ROOT$folder/screenshots" | tr '\n' ' ')"
    printf '%s: %s %s, XWayland %s, screenshots not writable: box on Wayland, "%s" (OCR), dismissed by Return, exit 1, nothing saved\n' \
        "$release" "$compositor" "$version" "$xwayland" "$text"
}
# The text in the part of output `primary` that differs from AUX/before-box.ppm, into `text`:
# one line, blanks squeezed.
box_text() {
    local area
    text=""
    read_output "$primary" "$AUX/box.ppm" || return 1
    area=$(convert "$AUX/before-box.ppm" "$AUX/box.ppm" -compose difference -composite -threshold 0 -trim \
        -format '%wx%h%X%Y' info: 2>/dev/null) || return 1
    [[ $area =~ ^([0-9]+)x[0-9]+\+[0-9]+\+[0-9]+$ ]] && [ "${BASH_REMATCH[1]}" -gt 100 ] || return 1
    convert "$AUX/box.ppm" -crop "$area" +repage -colorspace Gray -scale 300% "$AUX/box-text.png"
    text=$(tesseract "$AUX/box-text.png" - --psm 6 2>/dev/null | tr '\n' ' ' | sed -E 's/ +/ /g; s/^ //; s/ $//')
}

# The primary read twice alike (sway draws a new scale a frame or two later): AUX/screen.ppm.
output_settled() { read_output "$primary" "$AUX/screen-a.ppm" && read_output "$primary" "$AUX/screen.ppm" && cmp -s "$AUX/screen-a.ppm" "$AUX/screen.ppm"; }
sway_scaled_cases() {
    local layout entry entries name scale transform x y size
    for layout in "${SWAY_SCALED[@]}"; do
        IFS=',' read -ra entries <<<"$layout"
        for entry in "${entries[@]}"; do
            read -r name scale transform x y <<<"$entry"
            as_user swaymsg -- output "$name" scale "$scale" transform "$transform" position "$x" "$y" >/dev/null ||
                fail "case $n: sway refused output $name at scale $scale, $transform, at $x,$y"
            [ "$(sway_output_state "$name")" = "$(printf '%g %s %s %s' "$scale" "$transform" "$x" "$y")" ] ||
                fail "case $n: sway shows $name as '$(sway_output_state "$name")', not '$scale $transform $x $y'"
        done
        wait_until 150 output_settled || fail "case $n ($layout): output $primary does not hold still"
        cjpeg -quality 90 -dct float "$AUX/screen.ppm" >"$AUX/reference.jpg"
        rm -f "$KX_ROOT${APP%/kadrix}/screenshots"/*
        run_traced_kadrix "$AUX"
        took=$(trace_route "$AUX")
        [ "$took" = "$route" ] || fail "case $n ($layout): kadrix took $took, not $route (trace in $AUX/trace)"
        window_checked
        size=$(identify -format %wx%h "$AUX/screen.ppm")
        # sway 1.10 may draw a new scale's first frame after two reads that agreed (seen once
        # in a few runs): then the truth is the output as it holds still after the run.
        if ! cmp -s "$AUX/picture.jpg" "$AUX/reference.jpg"; then
            wait_until 150 output_settled || fail "case $n ($layout): output $primary does not hold still after the run"
            cjpeg -quality 90 -dct float "$AUX/screen.ppm" >"$AUX/reference.jpg"
        fi
        cmp -s "$AUX/picture.jpg" "$AUX/reference.jpg" ||
            fail "case $n ($layout): the picture ($(identify -format %wx%h "$AUX/picture.jpg")) differs from cjpeg's JPEG of output $primary ($size; picture.jpg and reference.jpg in $AUX)"
        printf '%s: %s %s, %s: primary %s %s, %s, picture identical, %s s\n' \
            "$release" "$compositor" "$version" "$layout" "$primary" "$size" "$took" "$RUN_SECONDS"
    done
}

# The set-up of a copy under ODD_FOLDER: its line into sway's configuration, sway reloaded,
# Ctrl+Alt+K pressed; that copy's picture must come.
odd_folder_case() {
    local setup rc=0 line screenshots
    unpack_archive_odd
    setup=${ODD_APP%/kadrix}/install-desktop-entry.sh
    screenshots=$KX_ROOT${ODD_APP%/kadrix}/screenshots
    as_user XDG_CURRENT_DESKTOP=sway "$setup" </dev/null >"$AUX/odd.out" 2>"$AUX/odd.err" || rc=$?
    [ "$rc" = 0 ] && [ ! -s "$AUX/odd.err" ] || fail "case $n: install-desktop-entry.sh under '$ODD_FOLDER' ended with $rc: $(cat "$AUX/odd.err")"
    line=$(sed -n 's/^    \(bindsym Ctrl+Alt+k exec .*\)$/\1/p' "$AUX/odd.out")
    [ -n "$line" ] || fail "case $n: the set-up under '$ODD_FOLDER' printed no bindsym line: $(cat "$AUX/odd.out")"
    printf '%s\n' "$line" >>"$KX_ROOT$DESKTOP_HOME/sway.conf"
    as_user swaymsg reload >"$AUX/reload.log" 2>&1 || fail "case $n: sway did not reload with '$line': $(cat "$AUX/reload.log")"
    # A reload puts the outputs back as the file has them: the scenes set at run time again.
    for entry in "${entries[@]}"; do
        read -r name mode x y <<<"$entry"
        sway_output "$name" "$mode" "$x" "$y" "/tmp/scene-$name.png"
    done
    for entry in "${entries[@]}"; do
        read -r name _ <<<"$entry"
        wait_until 150 output_shows "$name" "$AUX/scene-$name.png" || fail "case $n: output $name does not show its scene after the reload"
    done
    as_user wtype -M ctrl -M alt k -m alt -m ctrl >"$AUX/wtype.log" 2>&1 || fail "case $n: wtype: $(cat "$AUX/wtype.log")"
    wait_until 300 one_new_file "$screenshots" ||
        fail "case $n: no picture under '$ODD_FOLDER' after Ctrl+Alt+K bound by '$line': ${NEW_FILES:-none}; $(tail -n 5 "$AUX/sway.log")"
    cmp -s "$screenshots/$NEW_FILES" "$AUX/reference.jpg" ||
        fail "case $n: the picture under '$ODD_FOLDER' differs from cjpeg's JPEG of output $primary"
    printf '%s: sway %s, under "%s": "%s" printed; in the configuration, Ctrl+Alt+K gave the picture, identical\n' \
        "$release" "$version" "$ODD_FOLDER" "$line"
}

n=0
for case in "${CASES[@]}"; do
    IFS='|' read -r release compositor route xwayland outputs <<<"$case"
    read -r release <<<"$release"
    read -r compositor <<<"$compositor"
    read -r route <<<"$route"
    read -r xwayland <<<"$xwayland"
    outputs=$(echo "$outputs" | sed -E 's/^ +//; s/ +$//')
    n=$((n + 1))
    [ -z "${WLROOTS_CASES:-}" ] || [[ " $WLROOTS_CASES " == *" $n "* ]] || continue
    AUX=$WORK/$n-$release
    mkdir -p "$AUX"
    # shellcheck disable=SC2086 # one word a package
    base=$(chroot_ensure "$release" "$compositor" $PACKAGES)
    desktop_session "$base"
    unpack_archive "$ARCHIVE"
    version=$(as_user "$compositor" --version 2>&1 | sed -n "s/^$compositor \(version \)\{0,1\}\([^ ]*\).*/\2/p" | head -n 1)
    note "case $n: $release, $compositor $version, XWayland $xwayland, outputs $outputs"

    output_scenes "$outputs"
    case $compositor in
        sway)
            start_sway "$xwayland"
            for entry in "${entries[@]}"; do
                read -r name mode x y <<<"$entry"
                sway_output "$name" "$mode" "$x" "$y" "/tmp/scene-$name.png"
            done
            listed=$(sway_layout)
            want=$(echo "$outputs" | tr ',' '\n' | sed -E 's/^ +//' | sort | paste -sd, | sed 's/,/, /g')
            [ "$listed" = "$want" ] || fail "sway lays the outputs out as '$listed', not '$want'"
            ;;
        # Its outputs are as it makes them: each showing its scene pixel for pixel below
        # is the proof of their sizes.
        labwc) start_labwc 1 "$xwayland" ;;
        wlmaker) start_wlmaker ;;
    esac
    if [ "$compositor" = wlmaker ]; then
        # The scene shown left of the dock, then the whole output held still.
        wait_until 150 scene_left_of_dock || fail "case $n: output $primary does not show its scene"
        wait_until 150 output_settled || fail "case $n: output $primary does not hold still"
    else
        for entry in "${entries[@]}"; do
            read -r name _ <<<"$entry"
            wait_until 150 output_shows "$name" "$AUX/scene-$name.png" || fail "output $name does not show its scene"
        done
        read_output "$primary" "$AUX/screen.ppm"
    fi
    # The encoder settings kadrix uses (vcl/Jpeg.cpp): quality 90, the float DCT.
    cjpeg -quality 90 -dct float "$AUX/screen.ppm" >"$AUX/reference.jpg"

    run_traced_kadrix "$AUX"
    took=$(trace_route "$AUX")
    [ "$took" = "$route" ] || fail "case $n: kadrix took $took, not $route (trace in $AUX/trace)"
    trace_offers "$AUX" zwlr_screencopy_manager_v1 || fail "case $n: $compositor offered no screencopy (trace in $AUX/trace)"
    if [ "$route" = ext-image-copy-capture ]; then
        # Taken where screencopy is offered too.
        trace_offers "$AUX" ext_image_copy_capture_manager_v1 && trace_offers "$AUX" ext_output_image_capture_source_manager_v1 ||
            fail "case $n: $compositor offered no image copy capture for outputs (trace in $AUX/trace)"
    fi
    window_checked
    cmp -s "$AUX/picture.jpg" "$AUX/reference.jpg" ||
        fail "case $n: the picture differs from cjpeg's JPEG of output $primary (picture.jpg and reference.jpg in $AUX)"
    printf '%s: %s %s, XWayland %s, %d output(s), primary %s: %s, %s, picture identical, %s s\n' \
        "$release" "$compositor" "$version" "$xwayland" "${#entries[@]}" "$primary" "$took" "$WINDOW" "$RUN_SECONDS"
    # wlmaker takes no keys from the virtual keyboard: no box case there.
    if [ "${#entries[@]}" = 1 ] && [ "$compositor" != wlmaker ]; then
        box_case
    fi
    if [ "$compositor" = sway ] && [ "${#entries[@]}" = 1 ]; then
        setup_case
        odd_folder_case
    fi
    [ "$compositor" != sway ] || [ "${#entries[@]}" != 2 ] || sway_scaled_cases
    # The compositor, its XWayland and backgrounds, and the root's mounts end here, before
    # the next.
    cleanup_run
done
