#!/bin/bash
# Under a Wayland compositor the picture is the primary output, read from the compositor at
# the output's own pixel size: the output whose logical rectangle holds the layout's origin,
# whichever order the outputs were announced in, wherever the others lie, at any scale.
# Each row of the table gets a headless sway of its own, every output showing a scene of its
# own. grim, told the output's name, first proves the set-up: the output shows its scene
# pixel for pixel, and the checks reject the other output's picture. Then the program's one
# JPEG must be the primary output's size and pass for its scene, not for the other's. Its
# main window is a window of sway's own, though DISPLAY names sway's XWayland, and closes
# on its activation (expect_native_form_came_and_went).
# Usage: primary.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"
FORM_CHECK=expect_native_form_came_and_went

# Each row: the outputs, "NAME MODE X Y SCALE" each, made in that order (HEADLESS-1 is
# sway's own); the primary's name; what sway must then report (see sway_layout).
rows=(
    # The output at the origin is announced second.
    "HEADLESS-1 1280x720 1920 0 1, HEADLESS-2 1920x1080 0 0 1
    |HEADLESS-2|HEADLESS-1 1280x720+1920+0/1;HEADLESS-2 1920x1080+0+0/1"
    # Another output left of the origin: the layout's top left corner is not the primary's.
    "HEADLESS-1 1920x1080 0 0 1, HEADLESS-2 1280x720 -1280 0 1
    |HEADLESS-1|HEADLESS-1 1920x1080+0+0/1;HEADLESS-2 1280x720+-1280+0/1"
    # Scale 2: 960x540 logical, 1920x1080 pixels; the other output starts where the primary's
    # logical rectangle ends.
    "HEADLESS-1 1920x1080 0 0 2, HEADLESS-2 1280x720 960 0 1
    |HEADLESS-1|HEADLESS-1 1920x1080+0+0/2;HEADLESS-2 1280x720+960+0/1"
    # One output, of a size that is no multiple of the JPEG blocks.
    "HEADLESS-1 1366x768 0 0 1
    |HEADLESS-1|HEADLESS-1 1366x768+0+0/1"
)
squeeze() { tr '\n' ' ' | sed -E 's/ +/ /g; s/ ?([|;,]) ?/\1/g; s/^ //; s/ $//'; }

for row in "${rows[@]}"; do
    IFS='|' read -r outputs primary layout <<<"$(echo "$row" | squeeze)"
    note "outputs: $outputs; primary $primary"
    start_sway

    # A scene per output, each mirrored another way, so that the wrong output's picture
    # fails the likeness check.
    other="" k=0
    IFS=',' read -ra entries <<<"$outputs"
    for entry in "${entries[@]}"; do
        read -r name mode x y scale <<<"$entry"
        scene=$WORK/aux/scene-$name.png
        make_scene "${mode%x*}" "${mode#*x}" "$scene"
        case $k in
            1) mogrify -flop "$scene" ;;
            2) mogrify -flip "$scene" ;;
        esac
        k=$((k + 1))
        sway_output "$name" "$mode" "$x" "$y" "$scale" "$scene"
        [ "$name" = "$primary" ] && size=$mode || other=$name
    done
    listed=$(sway_layout)
    [ "$listed" = "$layout" ] || fail "sway reports the outputs as '$listed', expected '$layout'"
    for entry in "${entries[@]}"; do
        read -r name _ <<<"$entry"
        wait_for_output "$name" "$WORK/aux/scene-$name.png"
        read_output "$name" "$WORK/aux/output-$name.ppm"
    done
    want=$WORK/aux/output-$primary.ppm
    # The near miss: the other output's picture at the primary's size, or with one output,
    # the primary's scene mirrored.
    if [ -n "$other" ]; then
        convert "$WORK/aux/output-$other.ppm" -resize "$size!" "$WORK/aux/avoid.ppm"
    else
        convert "$want" -flop "$WORK/aux/avoid.ppm"
    fi

    note "grim -o $primary"
    grim -t ppm -o "$primary" - | cjpeg -quality 90 >"$WORK/aux/grim.jpg"
    djpeg -ppm "$WORK/aux/grim.jpg" >"$WORK/aux/grim.ppm"
    [ "$(identify -format %wx%h "$WORK/aux/grim.ppm")" = "$size" ] || fail "grim's picture is not $size"
    looks_like "$WORK/aux/grim.ppm" "$want" || fail "grim's picture of $primary does not pass for its scene"
    if looks_like "$WORK/aux/grim.ppm" "$WORK/aux/avoid.ppm"; then
        fail "grim's picture of $primary also passes for the near miss: the checks cannot tell the outputs apart"
    fi

    note "kadrix"
    capture_once en_US.UTF-8 "$size"
    looks_like "$WORK/aux/shot.ppm" "$want" || fail "the picture is not output $primary"
    if looks_like "$WORK/aux/shot.ppm" "$WORK/aux/avoid.ppm"; then
        fail "the picture also passes for the near miss"
    fi
    stop_compositor
done

expect_near_misses_rejected "$WORK/aux/shot.ppm" "$want"
note "ok"
