#!/bin/bash
# The program's calls to the desktop portal, against a stand-in portal (portal.py) on a
# session bus of the test's own, under the stand-in compositor offering no way to copy the
# screen, so that the portal is asked. Each case starts a fresh stand-in portal that logs the
# calls in the order they come, and runs the program without an X display (its messages come
# on stderr):
# - with the desktop entry io.github.kadrix.Kadrix.desktop installed where the desktop looks
#   (~/.local/share by default, XDG_DATA_HOME, XDG_DATA_DIRS) and a portal with the host
#   registry, the first call is Register("io.github.kadrix.Kadrix"), then Screenshot, which
#   the portal holds for that id;
# - with no such entry (none, or only the old kadrix.desktop), a portal without the registry
#   (older than xdg-desktop-portal 1.20), or one that refuses the id, there is no Register,
#   or a refused one, and Screenshot is asked for as before, unnamed;
# - where a picture comes, it is the primary output's part of the portal's picture, the very
#   JPEG libjpeg-turbo makes of the scene, and the portal's file is deleted;
# - a screenshot the portal answers with 1 is "refused by the user" except on KDE, whose
#   portal answers 1 (Plasma 6.3) or 2 (6.7) for its own failures too; elsewhere 2 is "the
#   desktop refused";
# - a refusal (2) is told apart by what the permission store holds for the id the portal
#   knows the program by: "no" (refused earlier) anywhere, nothing at all on GNOME (which
#   asks only for the program in focus); each names the command that allows Kadrix: the
#   set-up script beside the program, else the permission store's call. That is only where
#   the answer kept for Kadrix's id can help: the portal took the id, or the entry is missing
#   and a portal with the registry would take it once the script beside installs it. Where
#   not, elsewhere than GNOME with nothing kept, or where the store cannot be read, the
#   refusal is worded as before;
# - where GNOME's display configuration answers, its primary monitor's area is taken from
#   the portal's picture, not the output at the layout's origin;
# - the answer is the portal's alone: another peer on the bus that answers first at the
#   request path, naming a file of its choosing (a decoy, another picture), is not heard;
#   the picture is the portal's, and the decoy is neither read nor deleted;
# - a URI whose file name holds %00 (a NUL, at which the C library would cut the name short
#   and open or delete another file) names no picture.
# Usage: portal.sh KADRIX XWATCH WORK STANDIN PORTAL
source "$(dirname "$0")/../x11/lib.sh"
STANDIN=$1 PORTAL=$2
LOCALE=en_US.UTF-8
ID=io.github.kadrix.Kadrix
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
# Debian's interpreter, for Debian's python3-dbus and python3-gi.
PYTHON=/usr/bin/python3

export XDG_RUNTIME_DIR=$WORK/aux/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"

start_private_bus

# The compositor's output at the layout's origin shows the scene; a second output of 320x240
# lies right of it. The portal's picture of the whole desktop, as large as the layout, holds
# the scene at its top-left and another (negated) at the second output's place, with grey
# below that.
WIDTH=641 HEIGHT=483
make_scene "$WIDTH" "$HEIGHT" "$WORK/aux/scene.ppm"
make_scene 320 240 "$WORK/aux/right.ppm"
convert "$WORK/aux/right.ppm" -negate "$WORK/aux/right.ppm"
convert -size 961x$HEIGHT xc:gray60 "$WORK/aux/scene.ppm" -geometry +0+0 -composite \
    "$WORK/aux/right.ppm" -geometry +$WIDTH+0 -composite -depth 8 "$WORK/aux/desktop.png"
# The same desktop with the second output at scale 2: the portal paints it all at 2.
convert "$WORK/aux/desktop.png" -sample 200% "$WORK/aux/desktop2x.png"
convert "$WORK/aux/right.ppm" -sample 200% "$WORK/aux/right2x.ppm"
for scene in scene right right2x; do
    cjpeg -quality 90 -dct float "$WORK/aux/$scene.ppm" | djpeg -ppm >"$WORK/aux/$scene-jpeg.ppm"
done
"$STANDIN" wayland-1 "$WORK/aux/scene.ppm" no-screencopy second </dev/null >"$WORK/aux/standin.out" 2>"$WORK/aux/standin.log" &
STANDIN_PID=$!
track "$STANDIN_PID"
wait_until 100 grep -qx ready "$WORK/aux/standin.out" || fail "the stand-in compositor did not start: $(cat "$WORK/aux/standin.log")"
export WAYLAND_DISPLAY=wayland-1

# Installs the entry for case N as PLACE says, under WORK/aux/case-N: "home" (the default
# data folder, ~/.local/share), "data-home" (XDG_DATA_HOME), "data-dirs" (the second folder
# of XDG_DATA_DIRS), "old-name" (kadrix.desktop, in the default folder) or "none". The
# environment that goes with it goes to CASE_ENV. With "+script" after it, a set-up script
# lies beside the program.
install_entry() {
    local n=$1 place=${2%+script} root=$WORK/aux/case-$1 folder
    rm -f "$WORK/app/install-desktop-entry.sh"
    if [ "$place" != "$2" ]; then
        printf '#!/bin/sh\n' >"$WORK/app/install-desktop-entry.sh"
    fi
    mkdir -p "$root/home" "$root/data-home" "$root/system-1" "$root/system-2"
    CASE_ENV=(HOME="$root/home" XDG_DATA_DIRS="$root/system-1:$root/system-2")
    case $place in
        home | old-name) folder=$root/home/.local/share/applications ;;
        data-home)
            folder=$root/data-home/applications
            CASE_ENV+=(XDG_DATA_HOME="$root/data-home")
            ;;
        data-dirs)
            folder=$root/system-2/applications
            # A user's data folder of its own, which does not hold it.
            mkdir -p "$root/data-home/applications"
            CASE_ENV+=(XDG_DATA_HOME="$root/data-home")
            ;;
        none) return ;;
        *) fail "no entry place $place" ;;
    esac
    mkdir -p "$folder"
    if [ "$place" = old-name ]; then
        cp "$SOURCE_DIR/dist/$ID.desktop" "$folder/kadrix.desktop"
    else
        cp "$SOURCE_DIR/dist/$ID.desktop" "$folder/$ID.desktop"
    fi
}

# Entry | stand-in portal's options | XDG_CURRENT_DESKTOP | the calls it must log, ";" between
# them | "picture" (of the output at the origin), "picture right" (of the one right of it),
# "picture right2x" (of that one at scale 2), or the reason the program must give (a message that ends in a bracket gets no full stop;
# {allow} stands for the command that allows Kadrix).
named="Register $ID;Screenshot app=$ID interactive=False"
unnamed="Screenshot app= interactive=False"
lookup="Lookup screenshot screenshot"
not_asked="The desktop refused the screenshot: GNOME puts the question only for the program in focus, which Kadrix, having no window yet, is not. To allow Kadrix from now on, run {allow} in a terminal."
refused_earlier="The desktop refused the screenshot: Kadrix was refused earlier, and the desktop keeps that answer. To allow Kadrix from now on, run {allow} in a terminal."
store_call="gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path /org/freedesktop/impl/portal/PermissionStore --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot $ID \"['yes']\""
cases=(
    "home|registry|GNOME|$named|picture"
    "data-home|registry|GNOME|$named|picture"
    "data-dirs|registry|GNOME|$named|picture"
    "old-name|registry|GNOME|$unnamed|picture"
    "none|registry|GNOME|$unnamed|picture"
    "home||GNOME|$unnamed|picture"
    "home|registry=refuse|GNOME|Register $ID refused;$unnamed|picture"
    "home|registry response=1|GNOME|$named|The screenshot was refused by the user."
    "none|response=1|KDE|$unnamed|The desktop's screenshot portal cancelled the screenshot (refused, or failed on the desktop's side)"
    "home|registry response=1|KDE|$named|The desktop's screenshot portal cancelled the screenshot (refused, or failed on the desktop's side)"
    "home|registry response=2|KDE|$named|The desktop's screenshot portal cancelled the screenshot (refused, or failed on the desktop's side)"
    "home|registry response=2|GNOME|$named|The desktop refused the screenshot."
    "home|registry response=2 store=|ubuntu:GNOME|$named;$lookup|$not_asked"
    "home+script|registry response=2 store=:yes,$ID:no|GNOME|$named;$lookup|$refused_earlier"
    "home|registry response=2 store=:no,org.example.Other:yes|GNOME|$named;$lookup|$not_asked"
    "none+script|registry response=2 store=:no|GNOME|$unnamed;$lookup|$refused_earlier"
    "none|registry response=2 store=:no|GNOME|$unnamed|The desktop refused the screenshot."
    "none+script|response=2 store=:no|GNOME|$unnamed|The desktop refused the screenshot."
    "home+script|registry=refuse response=2 store=|GNOME|Register $ID refused;$unnamed|The desktop refused the screenshot."
    "home|registry response=2 store=|XFCE|$named;$lookup|The desktop refused the screenshot."
    "home|registry mutter=$WIDTH,0,${WIDTH}x$HEIGHT@1,320x240@1|GNOME|GetCurrentState;$named|picture right"
    # A primary at 2 beside one at 1: the portal's picture is the workspace at 2, and the
    # primary's own pixels are its part of it. Then the primary at 1 beside one at 2, which
    # the picture holds at twice its size: averaged back, each pixel as it was.
    "home|registry mutter=$WIDTH,0,${WIDTH}x$HEIGHT@1,640x480@2 picture=$WORK/aux/desktop2x.png|GNOME|GetCurrentState;$named|picture right2x"
    "home|registry mutter=$WIDTH,0,*${WIDTH}x$HEIGHT@1,640x480@2 picture=$WORK/aux/desktop2x.png|GNOME|GetCurrentState;$named|picture"
    "home|registry impostor|GNOME|$named|picture"
    "none|impostor|GNOME|$unnamed|picture"
    "home|registry nul|GNOME|$named|The screenshot portal named no picture file: the file name in its answer holds a NUL byte (%00)"
)
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r place options desktop calls outcome <<<"$row"
    n=$((n + 1))
    note "case $n: entry $place, portal '$options', $desktop"
    install_entry "$n" "$place"
    log=$WORK/aux/case-$n/calls
    shots=$WORK/aux/case-$n/portal-pictures
    mkdir -p "$shots"
    decoy=$WORK/aux/case-$n/decoy.png
    if [[ " $options " = *" impostor "* ]]; then
        convert "$WORK/aux/desktop.png" -negate "$decoy"
    fi
    # shellcheck disable=SC2086 # one word an option
    "$PYTHON" "$PORTAL" "$log" "$WORK/aux/desktop.png" "$shots" $options </dev/null \
        >"$WORK/aux/case-$n/portal.out" 2>"$WORK/aux/case-$n/portal.err" &
    portal_pid=$!
    track "$portal_pid"
    wait_until 100 grep -qx ready "$WORK/aux/case-$n/portal.out" ||
        fail "the stand-in portal did not start: $(cat "$WORK/aux/case-$n/portal.err")"

    before=$(files_under "$WORK/app")
    RUN_RC=0
    (cd "$WORK" && env -u DISPLAY -u XDG_DATA_HOME "${CASE_ENV[@]}" XDG_CURRENT_DESKTOP="$desktop" \
        LANG=$LOCALE LC_ALL=$LOCALE timeout -k 5 "$RUN_TIMEOUT" "$WORK/app/kadrix") \
        >"$WORK/aux/out" 2>"$WORK/aux/err" || RUN_RC=$?
    kill -0 "$portal_pid" 2>/dev/null || fail "the stand-in portal ended during the run: $(cat "$WORK/aux/case-$n/portal.err")"
    kill "$portal_pid"
    wait "$portal_pid" 2>/dev/null || true
    note "exit code $RUN_RC, stderr: $(cat "$WORK/aux/err")"
    if [[ " $options " = *" impostor "* ]]; then
        [ -f "$decoy" ] || fail "the impostor's decoy $decoy was deleted"
    fi

    got=$(tr '\n' ';' <"$log" 2>/dev/null || true)
    [ "$got" = "$calls;" ] || fail "the portal's calls were '$got', expected '$calls;'"
    [ "$RUN_RC" = 1 ] || fail "the exit code is $RUN_RC, expected 1 (no X display for the window)"
    if [ "${outcome%% *}" = picture ]; then
        one_new_file "$WORK/app" "$before" || fail "expected one new picture, found: ${NEW_FILES:-none}"
        new=$NEW_FILES
        want="Kadrix: The screenshot was saved as \"$WORK/app/$new\", but its window cannot be shown. No X display is set (DISPLAY is empty)."
        [ "$(cat "$WORK/aux/err")" = "$want" ] || fail "stderr says '$(cat "$WORK/aux/err")', expected '$want'"
        scene=${outcome#picture}
        scene=${scene# }
        scene=${scene:-scene}
        size=$(identify -format %wx%h "$WORK/aux/$scene.ppm")
        expect_jpeg_format "$WORK/app/$new" "$size"
        djpeg -ppm "$WORK/app/$new" >"$WORK/aux/shot.ppm"
        [ "$(compare -metric AE "$WORK/aux/shot.ppm" "$WORK/aux/$scene-jpeg.ppm" null: 2>&1)" = 0 ] ||
            fail "the picture is not libjpeg-turbo's JPEG of the $scene (PSNR $(compare -metric PSNR "$WORK/aux/shot.ppm" "$WORK/aux/$scene-jpeg.ppm" null: 2>&1) dB)"
        [ -z "$(ls -A "$shots")" ] || fail "the portal's picture was left behind: $(ls -A "$shots")"
    else
        if [ -e "$WORK/app/install-desktop-entry.sh" ]; then
            allow="'$WORK/app/install-desktop-entry.sh' --allow-screenshots"
        else
            allow=$store_call
        fi
        outcome=${outcome//\{allow\}/$allow}
        [ "$(cat "$WORK/aux/err")" = "Kadrix: Cannot read the screen. $outcome" ] ||
            fail "stderr says '$(cat "$WORK/aux/err")', expected 'Kadrix: Cannot read the screen. $outcome'"
        [ "$(files_under "$WORK/app")" = "$before" ] ||
            fail "files changed: $(comm -3 <(echo "$before") <(files_under "$WORK/app") | tr '\n' ' ')"
    fi
done
kill -0 "$STANDIN_PID" 2>/dev/null || fail "the stand-in compositor ended during the runs: $(cat "$WORK/aux/standin.log")"
note "ok"
