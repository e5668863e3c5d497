#!/bin/bash
# The Linux archive on KDE Plasma 6: KWin 6.3 of Debian 13 and 6.7 of unstable (PLASMA_RELEASES,
# by default "trixie sid"), each run headless in its release's root (tools/lib.sh, shared
# with the other tests of that release) as an ordinary user, with two virtual outputs of
# 1280x720, the primary set apart from the first one announced and from the layout's origin
# (Virtual-1 at 1280,48), each output showing a scene of its own. Cases:
#   - a desktop entry grants kadrix org.kde.KWin.ScreenShot2: kadrix asks KWin itself, with
#     and without DISPLAY;
#   - no entry (a second copy elsewhere): KWin answers NoAuthorized and kadrix goes to the
#     desktop portal, whose picture of the whole workspace it crops to the primary by KDE's
#     output order, with DISPLAY or without (XWayland's RandR is asked only where kadrix's
#     window would be an X one). The portal of 6.7 asks the user first, once a program:
#     kadrix's id is allowed beforehand in the permission store, as the README tells users;
#   - no entry and no ~/Pictures: the KDE portal fails (code 1 on 6.3, 2 on 6.7), and
#     kadrix's box and stderr say so, exit code 1, no file;
#   - nothing stored for kadrix's id and no one to answer: 6.7's portal asks about
#     io.github.kadrix.Kadrix and kadrix ends at its own time limit with its box, exit code 1,
#     no file; 6.3's does not ask, and the picture is saved;
#   - the key: the archive's set-up command (install-desktop-entry.sh), run as the user runs
#     it, registers the global shortcut Ctrl+Alt+K for Kadrix's desktop entry with KDE's
#     shortcut service; invoked there as a key press invokes it, it starts kadrix, whose
#     picture comes; a second run changes nothing; a key that KWin's own action holds is
#     refused with the action named; --remove takes the shortcut out.
# Each picture must be byte for byte `cjpeg -quality 90 -dct float` of the primary output's
# pixels as a reader of the test's own reads them: through ScreenShot2 under a desktop entry
# for its Python interpreter (tests/desktops/kwin-capture.py). On the portal route the
# portal's picture of this workspace (KWin's CaptureWorkspace) at times lacks part of the
# primary's bottom row (black there: seen in about half of the runs on both releases, also
# in pictures the test took through the portal itself, while CaptureScreen never did), so
# where the JPEGs differ there, the picture must be the same as the reference in every
# decoded pixel above the last row of 16-pixel blocks, which that row cannot touch; the
# summary says which held. The route is read off the session bus (dbus-monitor): which calls
# kadrix made and what KWin answered, and the portal's questions.
#
# kadrix's windows are KWin's own Wayland clients, and a run opens no X connection, DISPLAY
# set or not. A KWin script of the test's logs each window that KWin adds, with its kind
# (an xdg toplevel is a Wayland client's window, X11Window an X one), caption, class, frame
# and output: every run's main window and box must come as an xdg toplevel captioned Kadrix
# of class kadrix. The box stands where KWin places it (the summary says where, and whether
# that is on the primary: KWin puts a new window on the output it holds active) and must
# lie on one output whole; the picture of that output (the reference reader's) must show
# it, and its text as tesseract reads it there must be the caption and stderr's message
# with its OK button. Where a run has DISPLAY, it names an X display of the test's own that
# serves no one and records every connection made to it (tests/desktops/x-witness.py),
# checked at the start to record kadrix's own when WAYLAND_DISPLAY is unset: a run may make
# none. (The X clients of the test itself keep KWin's XWayland running, which both versions
# start only on an X client's first connection, so XWayland's clients could not tell.)
#
# This machine has no DRM device, so KWin composites with QPainter, and its own screenshot
# code, which works only with OpenGL, does not serve (6.3 does not even register
# ScreenShot2; 6.7 answers every call "cancelled"). The test builds it from Debian's kwin
# source, out of tree, with a QPainter way added and the rest (the D-Bus interface with its
# permission check through desktop entries, the pipe, the metadata) KWin's own, once per
# machine and KWin version, kept under /var/cache/kadrix/kwin-screenshot-qpainter
# (tests/desktops/kwin-screenshot.sh, which says what is changed).
#
# The session (tests/desktops/lib.sh) runs as the root's ordinary user kx; a function a case.
# Prints a line a case: release, KWin version, route, picture identical, kadrix's windows and
# X connections, seconds of the run.
# Usage: plasma.sh LINUX.tar.gz WORK
set -eu
ARCHIVE=$(realpath "$1")
TOP_WORK=$(realpath -m "$2")
REPO=$(cd "$(dirname "$0")/../.." && pwd)
source "$REPO/tests/desktops/lib.sh"
# WORK is removed whole below: the arguments the wrong way round would take the archive.
[ -f "$ARCHIVE" ] || fail "no archive $ARCHIVE"
unset WAYLAND_DISPLAY DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS

RELEASES=${PLASMA_RELEASES:-trixie sid}
# KWin with XWayland and D-Bus, the KDE portal with what its dialogs load, kscreen-doctor,
# Python's D-Bus for the reference reader, gdbus for the permission store; the screenshot
# code's build (kwin-dev and what its CMake files look for, the tools).
PACKAGES="kwin-wayland xwayland dbus-daemon dbus-bin xdg-desktop-portal xdg-desktop-portal-kde plasma-workspace
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-org-kde-kirigami libkscreen-bin python3-dbus
  libglib2.0-bin kwin-dev libkf6service-dev libkf6i18n-dev libdrm-dev libvulkan-dev pkgconf cmake extra-cmake-modules
  g++ dpkg-dev"
# The session's user: kx, an ordinary user of the root's own (added to its passwd).
DESKTOP_UID=1000
DESKTOP_HOME=/home/kx
DESKTOP_RUN=/run/user/$DESKTOP_UID
APP_ID=io.github.kadrix.Kadrix
PRIMARY=Virtual-1
OTHER=Virtual-0

rm -rf "$TOP_WORK"
mkdir -p "$TOP_WORK"

# ---- The session ---------------------------------------------------------------------
# The session of the root BASE with KWin's screenshot code SCREENSHOT: KWin, its XWayland
# (X_DISPLAY, for the test's own X clients) and session bus (BUS), the layout, a scene on
# each output, the reference reader, the bus's record, the log of KWin's windows and the X
# witness (WITNESS_DISPLAY). The archive is unpacked twice: a desktop entry names the first
# copy (folder LISTED) only, not the second (UNLISTED).
start_plasma() {
    local base=$1 screenshot=$2 plugins
    desktop_session "$base"
    R=$KX_ROOT
    # KWin 6.3's effect beside the built-in one, 6.7's plugin in place of the built-in one.
    case $screenshot in
        */screenshot.so) plugins=$R/usr/lib/x86_64-linux-gnu/qt6/plugins/kwin/plugins ;;
        *) plugins=$R/usr/lib/x86_64-linux-gnu/qt6/plugins/kwin/effects/plugins ;;
    esac
    mkdir -p "$plugins"
    cp "$screenshot" "$plugins/"
    # The package's kwin_wayland carries a file capability that this container refuses to
    # execute; a plain copy runs.
    cp "$R/usr/bin/kwin_wayland" "$R/usr/local/bin/kwin_wayland"
    echo "kx:x:$DESKTOP_UID:$DESKTOP_UID:kx:$DESKTOP_HOME:/bin/sh" >>"$R/etc/passwd"
    echo "kx:x:$DESKTOP_UID:" >>"$R/etc/group"
    mkdir -p "$R$DESKTOP_HOME/Pictures" "$R$DESKTOP_HOME/.local/share/applications" "$R$DESKTOP_HOME/.config"
    # The scenes' windows (ImageMagick's display) without frames: KWin 6.7 frames X windows with
    # Breeze's title bars, which would push each scene's window off its place and part of it off
    # its output. kadrix's windows keep theirs, as users see them.
    printf '[General]\ncount=1\nrules=bare\n\n[bare]\nDescription=No frames for the scenes\nwmclass=^[Dd]isplay\nwmclassmatch=3\nnoborder=true\nnoborderrule=2\n' \
        >"$R$DESKTOP_HOME/.config/kwinrulesrc"
    UNLISTED=$DESKTOP_HOME/unlisted/kadrix
    mkdir -p "$R${UNLISTED%/kadrix}"
    tar -xzf "$ARCHIVE" -C "$R${UNLISTED%/kadrix}"
    cp "$REPO/tests/desktops/kwin-capture.py" "$R/usr/local/bin/"
    chown -R "$DESKTOP_UID:$DESKTOP_UID" "$R$DESKTOP_HOME"
    # Everything runs as the user, with the session's names.
    DESKTOP_ENV=(LANG=C.UTF-8 USER=kx XDG_CURRENT_DESKTOP=KDE XDG_MENU_PREFIX=plasma-)
    unpack_archive "$ARCHIVE"
    LISTED=${APP%/kadrix}

    # KWin in a session bus of its own. The portals the bus starts inherit the bus's
    # environment: they reach KWin by WAYLAND_DISPLAY, which KWin itself must not have (it
    # would take QT_QPA_PLATFORM for its own and look for a compositor to run in).
    start_desktop "$WORK/kwin.log" WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland \
        QT_LOGGING_RULES='KWIN_UTILS.debug=true' dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address.new" &&
            mv "$XDG_RUNTIME_DIR/bus-address.new" "$XDG_RUNTIME_DIR/bus-address" &&
            exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM kwin_wayland --virtual --xwayland --no-lockscreen --output-count 2 --width 1280 --height 720 \
                --socket wayland-0'
    wait_for_wayland KWin
    wait_until 300 test -s "$R$DESKTOP_RUN/bus-address" || fail "KWin did not start: $(tail -n 20 "$WORK/kwin.log")"
    BUS=$(cat "$R$DESKTOP_RUN/bus-address")
    DESKTOP_ENV+=("DBUS_SESSION_BUS_ADDRESS=$BUS")
    wait_until 300 eval 'x_socket >/dev/null' || fail "KWin offers no X display: $(tail -n 20 "$WORK/kwin.log")"
    X_DISPLAY=:$(x_socket)
    wait_until 300 eval 'host_x xset q >/dev/null 2>"$WORK/xset.err"' ||
        fail "KWin's XWayland does not answer the host's X clients: $(cat "$WORK/xset.err"; tail -n 20 "$WORK/kwin.log")"
    wait_until 5 layout || fail "XWayland's RandR primary is not $PRIMARY at 1280,48: $(host_x xrandr --listmonitors 2>&1)"

    # kadrix's desktop entry, as installing it would write one, for the first copy. KWin reads
    # the entries again when it finds them changed, at a call; written with the reference
    # reader's below, it is known once that reader is let in (which the scenes' wait shows).
    printf '[Desktop Entry]\nType=Application\nName=Kadrix\nExec="%s"\nIcon=kadrix\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
        "$LISTED/kadrix" >"$R$DESKTOP_HOME/.local/share/applications/io.github.kadrix.Kadrix.desktop"
    # The reference reader, granted by a desktop entry for the interpreter it runs in: a copy
    # of its own, as KWin takes the first entry whose program is the caller's, and Python's own
    # entry (python3.13.desktop) grants nothing.
    cp "$R$(chroot "$R" readlink -f /usr/bin/python3)" "$R/usr/bin/kadrix-test-python"
    printf '[Desktop Entry]\nType=Application\nName=Reference reader\nExec=/usr/bin/kadrix-test-python\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
        >"$R$DESKTOP_HOME/.local/share/applications/kadrix-test-reference.desktop"
    # That the reader is let in is first seen in the wait for the scenes below: before them,
    # what no window covers may be transparent, which it refuses.

    # A scene on each output: the host's ImageMagick, one window an output, placed where asked.
    make_scene 1280 720 "$WORK/scene-primary.ppm"
    convert "$WORK/scene-primary.ppm" -flop -negate "$WORK/scene-other.ppm"
    host_x_start display -borderwidth 0 -geometry +1280+48 "$WORK/scene-primary.ppm" </dev/null >"$WORK/display.log" 2>&1
    cleanup_push "stop_process $HOST_X_PID"
    host_x_start display -borderwidth 0 -geometry +0+0 "$WORK/scene-other.ppm" </dev/null >>"$WORK/display.log" 2>&1
    cleanup_push "stop_process $HOST_X_PID"

    # The route a run took, from the bus's record of it: KWin's CaptureScreen answered with a
    # picture, or refused and then the portal's Screenshot.
    as_user dbus-monitor --address "$BUS" --monitor "type='method_call',interface='org.kde.KWin.ScreenShot2'" \
        "type='method_call',interface='org.freedesktop.impl.portal.Access'" \
        "type='method_call',interface='org.freedesktop.portal.Screenshot'" "type='error'" "type='method_return'" \
        >"$WORK/bus.log" 2>&1 &
    cleanup_push "stop_process $!"
    wait_until 50 test -s "$WORK/bus.log" || true

    # Each window KWin adds, a line in KWin's log (kadrix_window): its kind, KWin's class for
    # it (XdgToplevelWindow for a Wayland client's window, X11Window for an X client's), its
    # class, process, frame and output (name and geometry), the caption last.
    cat >"$R/tmp/window-log.js" <<'EOF'
function geometry(r) {
    return Math.round(r.width) + "x" + Math.round(r.height) + "+" + Math.round(r.x) + "+" + Math.round(r.y);
}
workspace.windowAdded.connect(window => {
    print("kadrix-test window added " + String(window).replace(/\(.*/, "") + " class=" + window.resourceClass +
        " pid=" + window.pid + " frame=" + geometry(window.frameGeometry) + " output=" +
        (window.output ? window.output.name + ":" + geometry(window.output.geometry) : "none") +
        " caption=" + window.caption);
});
print("kadrix-test window log started");
EOF
    kwin_script /tmp/window-log.js kadrix-test-window-log
    wait_until 100 grep -q 'kadrix-test window log started$' "$WORK/kwin.log" || fail "KWin's log shows no start of the window log"

    # The X display that runs with DISPLAY name: it serves no one, and records who connects.
    python3 "$REPO/tests/desktops/x-witness.py" "$R" "$WORK/witness.display" "$WORK/witness.log" \
        </dev/null >"$WORK/witness.err" 2>&1 &
    WITNESS_PID=$!
    track_process "$WITNESS_PID"
    WITNESS_DRAINS=0
    wait_until 50 test -s "$WORK/witness.display" || fail "the X witness gave no display: $(cat "$WORK/witness.err")"
    WITNESS_DISPLAY=:$(cat "$WORK/witness.display")
    witness_check
}

# The KWin script FILE (inside the root) loaded as NAME, and run.
kwin_script() {
    local id
    chmod a+r "$R$1"
    id=$(as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.loadScript "$1" "$2") || fail "KWin did not load the script $2"
    id=$(printf '%s' "$id" | sed -n 's/^(\([0-9]*\),)$/\1/p')
    [ -n "$id" ] || fail "KWin loaded no script $2"
    as_user gdbus call --session --dest org.kde.KWin --object-path "/Scripting/Script$id" \
        --method org.kde.kwin.Script.run >/dev/null || fail "KWin did not run the script $2"
}

# The first window captioned Kadrix that KWin added after line MARK of its log, as the window
# log gives it: "KIND class=CLASS pid=PID frame=WxH+X+Y output=NAME:WxH+X+Y"; nothing when
# none comes within a few seconds.
kadrix_window() {
    local mark=$1
    wait_until 50 eval 'tail -n +$((mark + 1)) "$WORK/kwin.log" | grep -q "kadrix-test window added .* caption=Kadrix$"' || return 0
    tail -n +$((mark + 1)) "$WORK/kwin.log" | sed -n 's/^.*kadrix-test window added \(.*\) caption=Kadrix$/\1/p' | head -n 1
}
# What is wrong with such a window: nothing for a Wayland client's of class kadrix.
window_fault() {
    case $1 in
        "") echo "KWin added no window captioned Kadrix" ;;
        "KWin::XdgToplevelWindow class=kadrix "*) ;;
        *) echo "kadrix's window is not a Wayland client's of class kadrix: $1" ;;
    esac
}

# The connections the witness recorded after line MARK of its record, one a line: asked to
# take every connection waiting first, so that none made before is missing.
witness_connections() {
    WITNESS_DRAINS=$((WITNESS_DRAINS + 1))
    kill -USR1 "$WITNESS_PID"
    wait_until 50 grep -qx "drained $WITNESS_DRAINS" "$WORK/witness.log" ||
        fail "the X witness did not take its connections: $(cat "$WORK/witness.err")"
    tail -n +$(($1 + 1)) "$WORK/witness.log" | grep '^connection ' || true
}
# The witness tells kadrix's own connection: with WAYLAND_DISPLAY unset, kadrix goes to
# DISPLAY, which answers no one (the run ends with 1).
witness_check() {
    local mark
    settle_reference
    mark=$(wc -l <"$WORK/witness.log")
    as_user env -u WAYLAND_DISPLAY DISPLAY="$WITNESS_DISPLAY" timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$LISTED/kadrix" \
        </dev/null >"$WORK/out" 2>"$WORK/err" || true
    witness_connections "$mark" | grep -q " uid=$DESKTOP_UID: $LISTED/kadrix\$" ||
        fail "the X witness $WITNESS_DISPLAY did not record kadrix's connection (WAYLAND_DISPLAY unset): '$(cat "$WORK/witness.log")'; kadrix said '$(cat "$WORK/err")'"
    rm -rf "$R$LISTED/screenshots"
    note "$RELEASE: the X witness $WITNESS_DISPLAY records kadrix's connection with WAYLAND_DISPLAY unset"
}

x_socket() { ls "$R/tmp/.X11-unix" 2>/dev/null | sed -n 's/^X\([0-9]*\)$/\1/p' | head -n 1 | grep .; }
# KWin starts XWayland when the first X client knocks, and lets in the session's user
# only: the host's X clients run as that user too. (They reach XWayland over its abstract
# socket.)
host_x() { setpriv --reuid="$DESKTOP_UID" --regid="$DESKTOP_UID" --clear-groups env HOME=/nonexistent DISPLAY="$X_DISPLAY" "$@"; }
# The same in the background, the process HOST_X_PID the command itself (setpriv and env
# exec it), so that stop_process ends it: a function put in the background would be a shell
# of its own, which ends without it.
host_x_start() {
    setpriv --reuid="$DESKTOP_UID" --regid="$DESKTOP_UID" --clear-groups env HOME=/nonexistent DISPLAY="$X_DISPLAY" "$@" &
    HOST_X_PID=$!
}
# kscreen-doctor with ARGS, bounded, and asked once more where it fails: once seen to hang for
# good after "Connection to Wayland server timed out" (KWin 6.3 busy just after a change of
# how X11 apps are scaled).
kscreen_doctor() {
    as_user timeout -k 5 30 kscreen-doctor "$@" || as_user timeout -k 5 30 kscreen-doctor "$@"
}
# The primary apart from the first output and from the origin; XWayland's RandR follows.
# In one change: KWin 6.7 took a change of the positions alone for one that also put the
# priorities back. Asked again while RandR does not show it, as a change asked for while
# KWin was still starting up was seen to be lost.
layout() {
    kscreen_doctor "output.$OTHER.position.0,0" "output.$PRIMARY.position.1280,48" "output.$PRIMARY.priority.1" \
        >>"$WORK/kscreen.log" 2>&1 || fail "kscreen-doctor: $(cat "$WORK/kscreen.log")"
    wait_until 20 randr_primary
}
randr_primary() { host_x xrandr --listmonitors 2>/dev/null | grep -Eq "^ *[0-9]+: \+\*$PRIMARY 1280/-?[0-9]+x720/-?[0-9]+\+1280\+48 "; }

reference() {
    as_user kadrix-test-python /usr/local/bin/kwin-capture.py "$1" "/tmp/$2.ppm" 2>"$WORK/reference.err" &&
        cp "$R/tmp/$2.ppm" "$WORK/"
}
# Settled: the primary shows its scene's colours and reads the same twice, the other output
# reads otherwise.
scene_settled() {
    reference "$PRIMARY" primary && reference "$OTHER" other && reference "$PRIMARY" primary2 &&
        cmp -s "$WORK/primary.ppm" "$WORK/primary2.ppm" && ! cmp -s "$WORK/primary.ppm" "$WORK/other.ppm" &&
        [ "$(compare -metric AE "$WORK/primary.ppm" "$WORK/scene-primary.ppm" null: 2>&1)" != 921600 ]
}
# The reference picture, taken anew before each run: a window of an earlier run that went
# away moves the focus, and the scene's window frames change their colours.
settle_reference() {
    wait_until 300 scene_settled || fail "the outputs do not show their scenes: $(cat "$WORK/display.log" "$WORK/reference.err")"
    cjpeg -quality 90 -dct float "$WORK/primary.ppm" >"$WORK/reference.jpg"
}
# The primary above its last row of 16-pixel blocks, where the portal's bottom row may be
# lost (above): the resampled cases' figures are of this part, as a black row there, halved
# with the row above it, costs 2 dB on its own.
ABOVE_LAST_BLOCKS="[1280x704+0+0]"
# The decoded pixels of two JPEGs above their last row of 16-pixel blocks (decoded without
# the smoothing that blends the colour of neighbouring block rows).
same_above_last_blocks() {
    djpeg -nosmooth "$1" >"$WORK/a.ppm" && djpeg -nosmooth "$2" >"$WORK/b.ppm" &&
        [ "$(compare -metric AE "$WORK/a.ppm$ABOVE_LAST_BLOCKS" "$WORK/b.ppm$ABOVE_LAST_BLOCKS" null: 2>&1)" = 0 ]
}

route_of() {
    local log=$1 caller serial answer portal
    read -r caller serial < <(sed -n \
        's/^method call .* sender=\([^ ]*\) -> destination=org.kde.KWin serial=\([0-9]*\) .*member=CaptureScreen$/\1 \2/p' \
        "$log" | tail -n 1) || true
    [ -n "${caller:-}" ] || { echo "no CaptureScreen call"; return; }
    answer=$(grep -E "^(error|method return) .* destination=$caller .*reply_serial=$serial( |$)" "$log" | head -n 1)
    portal=$(grep -c 'interface=org.freedesktop.portal.Screenshot; member=Screenshot$' "$log" || true)
    case $answer/$portal in
        "method return "*/0) echo ScreenShot2 ;;
        *error_name=org.kde.KWin.ScreenShot2.Error.NoAuthorized*/1) echo "NoAuthorized, portal" ;;
        *) echo "unknown: KWin answered '${answer:-nothing}', $portal portal calls" ;;
    esac
}

CASE_ROUTE="" CASE_SECONDS=0 CASE_RC=0 CASE_WINDOW="" CASE_FAULT="" CASE_SAID=""
# A run of the kadrix in folder APP about to start; X: with DISPLAY (the witness's) or
# without. Where the records stand, and the command line (RUN).
run_marks() {
    RUN_APP=$1 RUN_X=$2
    rm -rf "$R$RUN_APP/screenshots"
    RUN_BUS_MARK=$(wc -l <"$WORK/bus.log")
    RUN_KWIN_MARK=$(wc -l <"$WORK/kwin.log")
    RUN_WITNESS_MARK=$(wc -l <"$WORK/witness.log")
    RUN=(timeout -k 5 "$DESKTOP_RUN_TIMEOUT" "$RUN_APP/kadrix")
    [ "$RUN_X" != x ] || RUN=(DISPLAY="$WITNESS_DISPLAY" "${RUN[@]}")
    RUN_FROM=$(date +%s.%N)
}
# What the run showed and did, ended at TO: its route, its first window as KWin added it
# (CASE_WINDOW), what is wrong with that window or with the X connections it made
# (CASE_FAULT, nothing when all is right), and for the summary what held (CASE_SAID).
run_finish() {
    local connections
    CASE_SECONDS=$(seconds_between "$RUN_FROM" "$1")
    # The monitor may write the last answers a moment after the run.
    wait_until 50 eval 'tail -n +$((RUN_BUS_MARK + 1)) "$WORK/bus.log" | grep -q "member=CaptureScreen"' || true
    sleep 0.5
    tail -n +$((RUN_BUS_MARK + 1)) "$WORK/bus.log" >"$WORK/run-bus.log"
    CASE_ROUTE=$(route_of "$WORK/run-bus.log")
    CASE_WINDOW=$(kadrix_window "$RUN_KWIN_MARK")
    CASE_FAULT=$(window_fault "$CASE_WINDOW")
    CASE_SAID=""
    [ -n "$CASE_FAULT" ] || CASE_SAID="window a Wayland one"
    if [ "$RUN_X" = x ]; then
        connections=$(witness_connections "$RUN_WITNESS_MARK")
        if [ -n "$connections" ]; then
            CASE_FAULT="${CASE_FAULT:+$CASE_FAULT; }it connected to DISPLAY: $(printf '%s' "$connections" | tr '\n' ';')"
        else
            CASE_SAID="${CASE_SAID:+$CASE_SAID, }no X connection"
        fi
    fi
}
# One run, to its end.
run_kadrix() {
    run_marks "$@"
    CASE_RC=0
    as_user "${RUN[@]}" </dev/null >"$WORK/out" 2>"$WORK/err" || CASE_RC=$?
    run_finish "$(date +%s.%N)"
}

summary() { printf '%s\n' "$RELEASE: KWin $kwin_version, $1: route $2, $3, $4 s"; }

picture_case() {
    local name=$1 app=$2 x=$3 want_route=$4 pictures identical
    settle_reference
    run_kadrix "$app" "$x"
    [ "$CASE_ROUTE" = "$want_route" ] || fail "$name: route '$CASE_ROUTE', expected '$want_route' (bus record in $WORK/run-bus.log)"
    [ "$CASE_RC" = 0 ] && [ ! -s "$WORK/err" ] || fail "$name: kadrix ended with $CASE_RC: $(cat "$WORK/err")"
    [ -z "$CASE_FAULT" ] || fail "$name: $CASE_FAULT"
    one_new_file "$R$app/screenshots" || fail "$name: expected one picture, found: ${NEW_FILES:-none}"
    pictures=$NEW_FILES
    cp "$R$app/screenshots/$pictures" "$WORK/$name.jpg"
    identical="picture identical"
    if ! cmp -s "$WORK/$name.jpg" "$WORK/reference.jpg"; then
        [ "$CASE_ROUTE" != ScreenShot2 ] && same_above_last_blocks "$WORK/$name.jpg" "$WORK/reference.jpg" ||
            fail "$name: the picture differs from cjpeg's JPEG of $PRIMARY ($name.jpg and reference.jpg in $WORK)"
        identical="picture identical but for the portal's bottom row"
    fi
    [ -z "$(ls -A "$R$DESKTOP_HOME/Pictures")" ] || fail "$name: the portal's file was left: $(ls "$R$DESKTOP_HOME/Pictures")"
    summary "$name" "$CASE_ROUTE" "$identical, $CASE_SAID" "$CASE_SECONDS"
}

# kadrix's box, the window KWin added (kadrix_window) at FRAME on OUTPUT: the crop of its
# output's picture that it covers (BOX_CROP of BOX_OUTPUT), and the same of the scene that
# output showed before (box-scene.ppm). Shown: that part of the output reads otherwise than the
# scene and the same twice (box-last.ppm) — KWin adds a window a moment before the output's
# picture shows it.
box_shown() {
    local same=0
    reference "$BOX_OUTPUT" box-now || return 1
    convert "$WORK/box-now.ppm" -crop "$BOX_CROP" +repage "$WORK/box-crop.ppm" || return 1
    [ -f "$WORK/box-last.ppm" ] && [ "$(compare -metric AE "$WORK/box-crop.ppm" "$WORK/box-last.ppm" null: 2>&1)" = 0 ] && same=1
    mv "$WORK/box-crop.ppm" "$WORK/box-last.ppm"
    [ "$same" = 1 ] && [ "$(compare -metric AE "$WORK/box-last.ppm" "$WORK/box-scene.ppm" null: 2>&1)" != 0 ]
}
# Letters and digits only, in lower case: text as tesseract reads it, and as it was written.
letters() { LC_ALL=C tr '[:upper:]' '[:lower:]' | LC_ALL=C tr -cd 'a-z0-9'; }

# A run of the kadrix in folder APP (X as for run_kadrix) that fails, and says WANT on stderr
# and in its box. The box must be an xdg toplevel captioned Kadrix of class kadrix, lie on
# one output whole, and show there its caption, WANT's message and its OK button as
# tesseract reads the output's picture; then it is closed as the window manager's close
# closes it, by a KWin script (the session has no input device of the test's to press a key
# with), and kadrix must end with 1, having saved nothing. The run's figures as run_kadrix
# gives them; BOX_SAID for the summary.
BOX_CLOSES=0
box_run() {
    local name=$1 app=$2 x=$3 want=$4 kadrix box fault frame output where bw bh bx by ow oh ox oy read
    settle_reference
    run_marks "$app" "$x"
    # Ended with the session, as everything in its root is, should the test end first.
    as_user "${RUN[@]}" </dev/null >"$WORK/out" 2>"$WORK/err" &
    kadrix=$!
    wait_until $((DESKTOP_RUN_TIMEOUT * 10)) grep -q '^Kadrix: ' "$WORK/err" || fail "$name: nothing on stderr: $(cat "$WORK/out")"
    box=$(kadrix_window "$RUN_KWIN_MARK")
    fault=$(window_fault "$box")
    [ -z "$fault" ] || fail "$name: the box: $fault"
    kill -0 "$kadrix" 2>/dev/null || fail "$name: kadrix did not wait for its box"
    [ "$(cat "$WORK/err")" = "$want" ] || fail "$name: stderr says '$(cat "$WORK/err")', expected '$want'"

    # Where KWin put it: whole on one output.
    read -r _ _ _ frame output <<<"$box"
    frame=${frame#frame=} output=${output#output=}
    IFS='x+' read -r bw bh bx by <<<"$frame"
    IFS='x+' read -r ow oh ox oy <<<"${output#*:}"
    [ "$bx" -ge "$ox" ] && [ "$by" -ge "$oy" ] && [ $((bx + bw)) -le $((ox + ow)) ] && [ $((by + bh)) -le $((oy + oh)) ] ||
        fail "$name: the box ($frame) does not lie whole on its output $output"
    BOX_OUTPUT=${output%%:*} BOX_CROP=${bw}x${bh}+$((bx - ox))+$((by - oy))
    case $BOX_OUTPUT in
        "$PRIMARY") where="on the primary $PRIMARY"; convert "$WORK/primary.ppm" -crop "$BOX_CROP" +repage "$WORK/box-scene.ppm" ;;
        "$OTHER") where="on $OTHER, not the primary"; convert "$WORK/other.ppm" -crop "$BOX_CROP" +repage "$WORK/box-scene.ppm" ;;
        *) fail "$name: the box is on an output of no scene: $output" ;;
    esac
    rm -f "$WORK/box-last.ppm"
    wait_until 300 box_shown || fail "$name: the picture of $BOX_OUTPUT does not show the box steadily (box-last.ppm in $WORK)"
    convert "$WORK/box-last.ppm" "$WORK/box.png"
    tesseract "$WORK/box.png" - >"$WORK/box.txt" 2>"$WORK/tesseract.err" || fail "$name: tesseract: $(cat "$WORK/tesseract.err")"
    read=$(letters <"$WORK/box.txt")
    [[ $read == *kadrix*"$(printf '%s' "${want#Kadrix: }" | letters)"*ok* ]] ||
        fail "$name: the box reads '$(tr '\n' ' ' <"$WORK/box.txt")' (tesseract, box.png in $WORK), not its caption Kadrix, the message and OK"

    BOX_CLOSES=$((BOX_CLOSES + 1))
    cat >"$R/tmp/close-box.js" <<'EOF'
for (const window of workspace.windowList()) {
    if (window.caption === "Kadrix") {
        window.closeWindow();
    }
}
EOF
    kwin_script /tmp/close-box.js "kadrix-test-close-box-$BOX_CLOSES"
    CASE_RC=0
    wait "$kadrix" || CASE_RC=$?
    run_finish "$(date +%s.%N)"
    [ "$CASE_RC" = 1 ] || fail "$name: after its box kadrix ended with $CASE_RC, not 1"
    [ -z "$CASE_FAULT" ] || fail "$name: $CASE_FAULT"
    [ -z "$(files_under "$R$app/screenshots")" ] || fail "$name: a picture was saved: $(files_under "$R$app/screenshots")"
    BOX_SAID="box a Wayland window at $frame, $where, reading its caption, the message and OK${CASE_SAID#window a Wayland one}"
}

# ---- The cases -----------------------------------------------------------------------
# A desktop entry grants kadrix ScreenShot2: KWin itself answers, with DISPLAY and without.
entry_case() {
    picture_case "entry, DISPLAY set" "$LISTED" x ScreenShot2
    picture_case "entry, no DISPLAY" "$LISTED" nox ScreenShot2
}

# No entry: KWin refuses, and the portal gives the picture. The portal of Plasma 6.7 asks
# the user before a first screenshot, once for each program: allowed beforehand, as the
# README tells users, for kadrix's id (the second copy too registers it, as the entry is
# installed).
portal_case() {
    set_permission as_user "$APP_ID" yes || fail "the permission store refused $APP_ID = yes"
    picture_case "no entry, DISPLAY set" "$UNLISTED" x "NoAuthorized, portal"
    picture_case "no entry, no DISPLAY" "$UNLISTED" nox "NoAuthorized, portal"
}

# The portal fails: no ~/Pictures to save into.
failing_portal_case() {
    local want
    mv "$R$DESKTOP_HOME/Pictures" "$R$DESKTOP_HOME/Pictures.away"
    want="Kadrix: Cannot read the screen. KDE's screenshot portal took no picture: it was refused, or it failed, which it does not tell apart (a missing Pictures folder is one such failure); KWin gave no picture either, as KWin allows screenshots only to programs whose desktop entry grants them org.kde.KWin.ScreenShot2."
    box_run failure "$UNLISTED" x "$want"
    [ "$CASE_ROUTE" = "NoAuthorized, portal" ] || fail "failure: route '$CASE_ROUTE' (bus record in $WORK/run-bus.log)"
    mv "$R$DESKTOP_HOME/Pictures.away" "$R$DESKTOP_HOME/Pictures"
    summary "no entry, no ~/Pictures, DISPLAY set" "$CASE_ROUTE" "$BOX_SAID: ${want#Kadrix: }" "$CASE_SECONDS"
}

# Nothing stored for kadrix, and no one answers: 6.7's portal asks (one call of the access
# dialog, for kadrix's id) and leaves kadrix to its own time limit, with no file and its box;
# 6.3's does not ask, and gives the picture.
no_answer_case() {
    local want_asked asked asked_for want
    case $kwin_version in
        *:6.3.*) want_asked=0 ;;
        *) want_asked=1 ;;
    esac
    set_permission as_user "$APP_ID" delete || fail "the permission store did not delete $APP_ID's permission"
    want="Kadrix: Cannot read the screen. The screenshot portal gave no answer within 30 seconds."
    if [ "$want_asked" = 1 ]; then
        box_run "no answer" "$UNLISTED" nox "$want"
    else
        run_kadrix "$UNLISTED" nox
    fi
    asked=$(awk '/interface=org.freedesktop.impl.portal.Access; member=AccessDialog$/ { n++ } END { print n + 0 }' "$WORK/run-bus.log")
    [ "$asked" = "$want_asked" ] || fail "no answer: the portal asked $asked times, not $want_asked ($WORK/run-bus.log)"
    if [ "$asked" = 1 ]; then
        # The call's arguments, a line each: the request's handle, then the application's id.
        asked_for=$(awk '/member=AccessDialog$/ { getline; getline; print; exit }' "$WORK/run-bus.log")
        [ "$asked_for" = "   string \"$APP_ID\"" ] ||
            fail "no answer: the portal's question is not about $APP_ID but '$asked_for' ($WORK/run-bus.log)"
        summary "nothing stored, no answer" "$CASE_ROUTE" "asked about $APP_ID, no file, $BOX_SAID: ${want#Kadrix: }" "$CASE_SECONDS"
    else
        [ "$CASE_RC" = 0 ] && [ ! -s "$WORK/err" ] && one_new_file "$R$UNLISTED/screenshots" ||
            fail "no answer: not asked, yet kadrix ended with $CASE_RC and saved '${NEW_FILES:-nothing}': $(cat "$WORK/err")"
        [ -z "$CASE_FAULT" ] || fail "no answer: $CASE_FAULT"
        summary "nothing stored" "$CASE_ROUTE" "not asked, picture saved, $CASE_SAID" "$CASE_SECONDS"
    fi
}

# The archive's set-up command and its global shortcut.
KADRIX_ACTION="['$APP_ID.desktop', '_launch', 'Kadrix', 'Kadrix']"
# Ctrl+Alt+K as Qt writes it: the modifiers' bits and the key's code.
CTRL_ALT_K=$((0x04000000 | 0x08000000 | 0x4b))
shortcut_keys() {
    as_user gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
        --method org.kde.KGlobalAccel.shortcutKeys "$KADRIX_ACTION"
}
# Its files (the menu entry, the icons, its own state) with their times, and the shortcut.
setup_state() {
    setup_files
    shortcut_keys
}
setup_run() { # NAME ARGS...: SETUP_RC, the output in WORK/NAME.out and NAME.err
    local name=$1
    shift
    SETUP_RC=0
    as_user "$LISTED/install-desktop-entry.sh" "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err" || SETUP_RC=$?
}
setup_ok() {
    [ "$SETUP_RC" = 0 ] && [ ! -s "$WORK/$1.err" ] ||
        fail "key: install-desktop-entry.sh ($1) ended with $SETUP_RC, stderr '$(cat "$WORK/$1.err")'"
}

key_case() {
    local before mark from took fault
    setup_run plain
    setup_ok plain
    shortcut_keys | grep -qF "[$CTRL_ALT_K, " || fail "key: KDE's shortcut service holds $(shortcut_keys) for Kadrix"
    before=$(setup_state)
    setup_run again
    setup_ok again
    [ "$(setup_state)" = "$before" ] || fail "key: a second run changed: $(diff <(echo "$before") <(setup_state))"

    # The shortcut invoked as a key press invokes it: the service starts the entry's program.
    settle_reference
    rm -rf "$R$LISTED/screenshots"
    mark=$(wc -l <"$WORK/kwin.log")
    from=$(date +%s.%N)
    as_user gdbus call --session --dest org.kde.kglobalaccel --object-path "/component/${APP_ID//./_}_desktop" \
        --method org.kde.kglobalaccel.Component.invokeShortcut _launch >/dev/null || fail "key: the shortcut could not be invoked"
    wait_until 300 one_new_file "$R$LISTED/screenshots" || fail "key: no picture after the shortcut: ${NEW_FILES:-none}"
    took=$(seconds_since "$from")
    cp "$R$LISTED/screenshots/$NEW_FILES" "$WORK/key.jpg"
    cmp -s "$WORK/key.jpg" "$WORK/reference.jpg" ||
        fail "key: the picture differs from cjpeg's JPEG of $PRIMARY (key.jpg and reference.jpg in $WORK)"
    fault=$(window_fault "$(kadrix_window "$mark")")
    [ -z "$fault" ] || fail "key: $fault"

    # A key of KWin's own: refused, the action named, nothing changed.
    before=$(setup_state)
    setup_run taken --key Alt+F4
    [ "$SETUP_RC" = 1 ] && grep -qF 'Alt+F4 is taken by "Close Window" of KWin' "$WORK/taken.err" ||
        fail "key: a taken key: exit code $SETUP_RC, said '$(cat "$WORK/taken.out" "$WORK/taken.err")'"
    [ "$(setup_state)" = "$before" ] || fail "key: the refused set-up changed: $(diff <(echo "$before") <(setup_state))"

    setup_run removed --remove
    setup_ok removed
    ! shortcut_keys | grep -qF "[$CTRL_ALT_K, " || fail "key: after --remove the service holds $(shortcut_keys) for Kadrix"
    [ ! -e "$R$DESKTOP_HOME/.local/share/applications/$APP_ID.desktop" ] || fail "key: --remove left the desktop entry"
    summary "set-up, Ctrl+Alt+K" "global shortcut" "invoked: picture identical, window a Wayland one; Alt+F4 refused (KWin's); removed" "$took"
}

# ---- Scaled outputs ----------------------------------------------------------------------
# The same session with the outputs' scales and places changed by kscreen-doctor, on the
# portal's route (the second copy, which no entry names):
# scale of Virtual-0 | scale of Virtual-1 (the primary) | its place in layout units | how X11
# apps are scaled (kdeglobals' [KScreen] XwaylandClientsScale, read by KWin 6.7, and kwinrc's
# [Xwayland] one, by 6.3: true, by KWin, the default; false, by the system). The places keep
# the primary's corner on whole pixels at the greatest scale. The portal's picture is
# KWin's CaptureWorkspace at the greatest scale; the truth is its CaptureScreen of the
# primary at its own (kwin-capture.py), 1280x720 whatever the scale. Where the primary's
# scale is the greatest, kadrix's picture must be byte for byte cjpeg's JPEG of the truth
# (or, as above, the same above the last row of blocks); where it is lower, of the primary's
# size and within the limits of tests/pictures.sh (RESAMPLED_WHOLE_MIN, RESAMPLED_TILE_MIN).
# Each with and without DISPLAY.
# Each case's layout differs from the one before, so that kscreen-doctor's change, at which
# KWin also reads how X11 apps are scaled, is never empty. The primary at 1 beside one at 2
# shows its scene through an X window scaled by the system: scaled by KWin (its buffer at 2),
# KWin 6.3's CaptureScreen of the primary, as the test's QPainter code gives it, showed the
# window at a quarter of its size where CaptureWorkspace showed it whole (the two disagree,
# so neither is a truth there).
SCALED_CASES=(
    "2 | 2 | 640,24 | true"
    "1.5 | 1.5 | 854,32 | true"
    "1 | 2 | 1280,48 | false"
    "2 | 1 | 640,48 | false"
    "1 | 2 | 1280,48 | true"
)
# The outputs as KWin reports them to kscreen-doctor: "NAME X,Y SCALE" each, sorted.
kscreen_outputs() {
    as_user timeout -k 5 30 kscreen-doctor -j 2>/dev/null | as_user python3 -c '
import json, sys
for o in json.load(sys.stdin)["outputs"]:
    if o.get("enabled"):
        print(o["name"], "%d,%d" % (o["pos"]["x"], o["pos"]["y"]), "%g" % o["scale"])' | sort
}
# XWayland's RandR monitors, "NAME WxH+X+Y" a line, in X's own units.
randr_monitors() {
    host_x xrandr --listmonitors 2>/dev/null | awk 'NR > 1 { name = $2; sub(/^[+*]*/, "", name)
        split($3, g, /[x+]/); sub(/\/.*/, "", g[1]); sub(/\/.*/, "", g[2]); print name, g[1] "x" g[2] "+" g[3] "+" g[4] }'
}
# Group GROUP of the user's FILE (in ~/.config) set to KEY=VALUE alone; its other groups stay.
config_group() {
    local file=$R$DESKTOP_HOME/.config/$1
    touch "$file"
    awk -v group="[$2]" '/^\[/ { skip = ($0 == group) } !skip' "$file" >"$WORK/config"
    printf '[%s]\n%s\n' "$2" "$3" >>"$WORK/config"
    cat "$WORK/config" >"$file"
    chown "$DESKTOP_UID:$DESKTOP_UID" "$file"
}
# How X11 apps are scaled: both files, and KConfig's change notice that KWin watches for.
xwayland_clients_scale() {
    config_group kdeglobals KScreen "XwaylandClientsScale=$1"
    config_group kwinrc Xwayland "XwaylandClientsScale=$1"
    as_user python3 -c '
import dbus
bus = dbus.SessionBus()
for path, group in (("/kdeglobals", "KScreen"), ("/kwinrc", "Xwayland")):
    message = dbus.lowlevel.SignalMessage(path, "org.kde.kconfig.notify", "ConfigChanged")
    message.append(dbus.Dictionary({group: [dbus.ByteArray(b"XwaylandClientsScale")]}, signature="saay"))
    bus.send_message(message)
bus.flush()' || fail "scaled: KConfig's change notice could not be sent"
}
# A scene window over each output, as large as the output is in X's units; those of the
# case before go.
SCALED_SCENES=()
place_scaled_scenes() {
    local pid name geometry scene
    for pid in "${SCALED_SCENES[@]}"; do stop_process "$pid"; done
    SCALED_SCENES=()
    while read -r name geometry; do
        scene=$WORK/scene-other.ppm
        [ "$name" != "$PRIMARY" ] || scene=$WORK/scene-primary.ppm
        host_x_start display -borderwidth 0 -geometry "+${geometry#*+}" -resize "${geometry%%+*}!" "$scene" </dev/null >>"$WORK/display.log" 2>&1
        SCALED_SCENES+=("$HOST_X_PID")
        cleanup_push "stop_process $HOST_X_PID"
    done < <(randr_monitors)
}
# Settled: the primary reads the same twice, shows more than a flat colour, differs from
# the other output, and its scene reaches its bottom-right corner (the scene's chequer, not
# the desktop's flat background: seen on 6.3 right after a change of scales, KWin's copy of
# the primary showed the X window at a quarter of its size, and whole a moment later).
scaled_settled() {
    reference "$PRIMARY" primary && reference "$OTHER" other && reference "$PRIMARY" primary2 &&
        cmp -s "$WORK/primary.ppm" "$WORK/primary2.ppm" && ! cmp -s "$WORK/primary.ppm" "$WORK/other.ppm" &&
        [ "$(identify -format %k "$WORK/primary.ppm")" -gt 1000 ] &&
        [ "$(convert "$WORK/primary.ppm" -gravity southeast -crop 32x32+0+0 +repage -format %k info:)" -gt 1 ]
}

scaled_case() {
    local other_scale=$1 scale=$2 at=$3 clients=$4 greatest xs want_x what x how whole tile halved figures size result
    greatest=$(awk -v a="$other_scale" -v b="$scale" 'BEGIN { print (a > b ? a : b) }')
    what="Virtual-0 at $other_scale, $PRIMARY at $scale at $at, X11 apps scaled by $([ "$clients" = true ] && echo KWin || echo the system)"
    xwayland_clients_scale "$clients"
    kscreen_doctor "output.$OTHER.scale.$other_scale" "output.$PRIMARY.scale.$scale" "output.$OTHER.position.0,0" \
        "output.$PRIMARY.position.$at" "output.$PRIMARY.priority.1" >>"$WORK/kscreen.log" 2>&1 ||
        fail "scaled ($what): kscreen-doctor: $(tail -n 5 "$WORK/kscreen.log")"
    want="$OTHER 0,0 $other_scale
$PRIMARY $at $scale"
    wait_until 50 eval '[ "$(kscreen_outputs)" = "$want" ]' || fail "scaled ($what): KWin shows the outputs as '$(kscreen_outputs)'"
    # X's units: the layout's times the greatest scale where KWin scales X11 apps, else the
    # layout's own.
    xs=1
    [ "$clients" != true ] || xs=$greatest
    want_x=$(awk -v p="$at" -v s="$xs" 'BEGIN { split(p, c, ","); printf "+%d+%d", c[1] * s, c[2] * s }')
    wait_until 50 eval 'host_x xrandr --listmonitors 2>/dev/null | grep -Eq "^ *[0-9]+: \+\*$PRIMARY [0-9]+/-?[0-9]+x[0-9]+/-?[0-9]+${want_x//+/\\+} "' ||
        fail "scaled ($what): XWayland's RandR shows '$(randr_monitors | tr '\n' ';')', not the primary $PRIMARY at $want_x"
    place_scaled_scenes
    wait_until 300 scaled_settled || fail "scaled ($what): the outputs do not show their scenes: $(cat "$WORK/reference.err")"
    [ "$(identify -format %wx%h "$WORK/primary.ppm")" = 1280x720 ] ||
        fail "scaled ($what): KWin's CaptureScreen gave $(identify -format %wx%h "$WORK/primary.ppm"), not 1280x720"
    cjpeg -quality 90 -dct float "$WORK/primary.ppm" >"$WORK/reference.jpg"
    how=identical
    if awk -v s="$scale" -v g="$greatest" 'BEGIN { exit !(s < g) }'; then
        how=resampled
        resample_check_bites "$WORK/primary.ppm" "$WORK/reference.jpg" "$ABOVE_LAST_BLOCKS" ||
            fail "scaled ($what): the truth halved and doubled passes the limits (${HALVED_FIGURES/ / dB whole, } dB worst tile): they are no check here"
        halved=$HALVED_FIGURES
    fi
    for x in x nox; do
        run_kadrix "$UNLISTED" "$x"
        [ "$CASE_ROUTE" = "NoAuthorized, portal" ] || fail "scaled ($what): route '$CASE_ROUTE' (bus record in $WORK/run-bus.log)"
        figures="" size="" result="picture identical"
        if [ "$CASE_RC" != 0 ] || [ -s "$WORK/err" ]; then
            figures="kadrix ended with $CASE_RC: $(cat "$WORK/err")"
        elif [ -n "$CASE_FAULT" ]; then
            figures=$CASE_FAULT
        elif ! one_new_file "$R$UNLISTED/screenshots"; then
            figures="expected one picture, found: ${NEW_FILES:-none}"
        else
            cp "$R$UNLISTED/screenshots/$NEW_FILES" "$WORK/scaled.jpg"
            size=$(identify -format %wx%h "$WORK/scaled.jpg")
            if [ "$size" != 1280x720 ]; then
                figures="kadrix saved $size, not the primary's 1280x720"
            elif [ "$how" = identical ]; then
                if ! cmp -s "$WORK/scaled.jpg" "$WORK/reference.jpg"; then
                    result="picture identical but for the portal's bottom row"
                    same_above_last_blocks "$WORK/scaled.jpg" "$WORK/reference.jpg" || figures="the picture differs from cjpeg's JPEG of CaptureScreen's"
                fi
            else
                read -r whole tile < <(psnr_figures "$WORK/scaled.jpg$ABOVE_LAST_BLOCKS" "$WORK/reference.jpg$ABOVE_LAST_BLOCKS")
                result="1280x720, PSNR $whole dB whole, $tile dB worst tile (the truth halved and doubled: ${halved/ / and } dB)"
                within_resampled_limits "$whole" "$tile" ||
                    figures="PSNR $whole dB whole, $tile dB worst tile, below $RESAMPLED_WHOLE_MIN and $RESAMPLED_TILE_MIN"
            fi
        fi
        if [ -n "$figures" ]; then
            result="WRONG: $figures"
            SCALED_WRONG+=("$what, $x: $figures")
            [ -z "$size" ] || cp "$WORK/scaled.jpg" "$WORK/scaled-wrong-${#SCALED_WRONG[@]}.jpg"
            cp "$WORK/primary.ppm" "$WORK/scaled-wrong-${#SCALED_WRONG[@]}-truth.ppm"
        fi
        summary "scaled, $what, $([ "$x" = x ] && echo "DISPLAY set" || echo "no DISPLAY")" "$CASE_ROUTE" "$result${CASE_SAID:+, $CASE_SAID}" "$CASE_SECONDS"
    done
}

scaled_cases() {
    local case other_scale scale at clients started
    started=$(date +%s)
    SCALED_WRONG=()
    # Allowed as in the portal's case: the entry of the first copy is installed, and the
    # second registers kadrix's id too.
    set_permission as_user "$APP_ID" yes || fail "scaled: the permission store refused $APP_ID = yes"
    for case in "${SCALED_CASES[@]}"; do
        IFS='|' read -r other_scale scale at clients <<<"$case"
        read -r other_scale <<<"$other_scale"
        read -r scale <<<"$scale"
        read -r at <<<"$at"
        read -r clients <<<"$clients"
        scaled_case "$other_scale" "$scale" "$at" "$clients"
    done
    note "$RELEASE: the scaled cases took $(($(date +%s) - started)) s"
    [ "${#SCALED_WRONG[@]}" = 0 ] ||
        fail "$RELEASE, scaled: ${#SCALED_WRONG[@]} pictures wrong: $(printf '%s; ' "${SCALED_WRONG[@]}")(pictures in $WORK)"
    # The first layout again for the cases after, each output showing its first scene.
    kscreen_doctor "output.$OTHER.scale.1" "output.$PRIMARY.scale.1" "output.$OTHER.position.0,0" \
        "output.$PRIMARY.position.1280,48" "output.$PRIMARY.priority.1" >>"$WORK/kscreen.log" 2>&1 ||
        fail "scaled: kscreen-doctor, the first layout again: $(tail -n 5 "$WORK/kscreen.log")"
    wait_until 50 randr_primary || fail "scaled: XWayland's RandR primary is not $PRIMARY at 1280,48 again: $(randr_monitors | tr '\n' ';')"
    local pid
    for pid in "${SCALED_SCENES[@]}"; do stop_process "$pid"; done
    SCALED_SCENES=()
}

plasma_release() {
    local started base screenshot
    RELEASE=$1
    WORK=$TOP_WORK/$RELEASE
    mkdir -p "$WORK"
    started=$(date +%s)
    # shellcheck disable=SC2086 # one word a package
    base=$(chroot_ensure "$RELEASE" $PACKAGES)
    note "the $RELEASE root with Plasma: $(($(date +%s) - started)) s"
    kwin_version=$(chroot "$base" dpkg-query -W -f='${Version}' kwin-wayland)

    started=$(date +%s)
    screenshot=$(bash "$REPO/tests/desktops/kwin-screenshot.sh" "$base")
    note "KWin's screenshot code for QPainter ($screenshot): $(($(date +%s) - started)) s"

    start_plasma "$base" "$screenshot"
    entry_case
    portal_case
    failing_portal_case
    # Before the question that no one answers: 6.7's portal serves no screenshot while it is
    # open.
    scaled_cases
    no_answer_case
    key_case
}

for release in $RELEASES; do
    plasma_release "$release"
    cleanup_run
done
