# Shell functions shared by the tests, the benchmarks and the tools (sourced by sh and bash
# scripts alike). Sourcing it only defines functions: it reads no arguments, starts nothing
# and removes nothing.
#
#   wait_until TENTHS COMMAND...     COMMAND every tenth of a second until it succeeds
#   wait_while_alive PID TENTHS COMMAND...   the same, giving up early once PID has ended
#   cleanup_push COMMAND             run COMMAND at the end (cleanup_traps), last pushed first
#   cleanup_traps                    run the pushed commands on EXIT, HUP, INT and TERM
#   stop_process PID                 TERM, a bounded wait, then KILL
#   track_process PID                stop_process PID at the end, also after a SIGKILL (guard_start)
#   start_group LOG COMMAND...       COMMAND as a process group of its own, ended at the end
#   stop_group PGID                  the same for a whole process group
#   guard_start FILE [COMMAND]       ends what FILE lists (and runs COMMAND) once this shell is gone
#   kill_marked NAME=VALUE           ends every process whose environment holds NAME=VALUE
#                                    (TERM, a bounded wait, KILL)
#   xvfb_launch DIR SCREEN [PREFIX...]   an Xvfb started on a number it picks, no clean-up
#   xvfb_wait DIR [TENTHS]           its number, waited for; XVFB_DISPLAY
#   stop_xvfb PID DIR                ends it, and the socket file a killed one leaves behind
#   forget_xvfb_socket DIR           that socket file only, while it is still the server's
#   start_xvfb WORK SCREEN [PREFIX...]   an Xvfb on a free number (PREFIX: e.g. chroot ROOT)
#   screen_holds SCENE READ          the X screen reads (into READ) exactly as SCENE
#   scene_show SCENE READ LOG TENTHS [CHECK...]  a window over the screen showing SCENE
#   wayland_socket_in DIR            the name of the Wayland socket a compositor made in DIR
#   x_open_to_root UID DISPLAY TENTHS    an XWayland of user UID lets root's clients in
#   debian_archive                   the Debian archive address this machine's apt names
#   chroot_ensure RELEASE [PKG...]   a cached Debian root of RELEASE holding PKG; prints it
#                                    (RELEASE-fresh: a root as Debian's installer leaves one;
#                                    RELEASE-arm64: one of arm64, run through QEMU;
#                                    RELEASE-cross-arm64: this machine's, arm64 added, PKG:arm64)
#   chroot_apt ROOT APT-ARGS...      apt-get in a cached root, with the shared package cache
#   chroot_session [LAYER:]ROOT      a writable view of ROOT for one run, with its mounts
#   chroot_bind SOURCE [TARGET]      SOURCE seen at TARGET (default the same path) inside
#   chroot_unmount_all               ends the session: every mount it made, newest first
#   chroot_keep_changes LAYER        ends the session, keeping its changes as LAYER
#   in_chroot COMMAND...             COMMAND inside the session's root
#   files_under FOLDER               every file under FOLDER, relative to it, sorted
#   one_new_file FOLDER [OLD [IGNORED]]  the files under FOLDER that listing OLD lacks
#                                    (NEW_FILES): true when there is exactly one
#   seconds_between FROM TO [PLACES] the seconds from FROM to TO (date +%s.%N), PLACES decimals
#   seconds_since FROM [PLACES]      the same up to now
#   set_permission RUN APP ANSWER    the screenshot portal's permission for APP set (yes, no)
#                                    or deleted (delete), through RUN, a session's runner
#   gnome_test_extension HOME MAJOR  the tests' GNOME Shell extension, for shell version MAJOR
#   gnome_test_settings RUN PICTURE  a GNOME session's settings for the tests, through RUN
#
# The cached roots live outside the repository, under $KADRIX_CACHE (/var/cache/kadrix):
# chroots/<release> (complete or absent: built beside, renamed in at the end) and
# apt/<release> (the .deb files apt fetched for it, kept, so each is fetched once).

# Runs COMMAND every tenth of a second until it succeeds; false after TENTHS tries. The
# count stays in the arguments, so COMMAND may wait in turn (sh has no local variables).
wait_until() {
  while [ "$1" -gt 0 ]; do
    _kx_without_first "$@" && return 0
    _kx_left=$(($1 - 1))
    shift
    set -- "$_kx_left" "$@"
    sleep 0.1
  done
  return 1
}
_kx_without_first() {
  shift
  "$@"
}

# The same, but gives up at once when process PID has ended (a server that died at its
# start): 0 once COMMAND succeeded, 1 after TENTHS tries, 2 when PID ended first.
wait_while_alive() {
  while [ "$2" -gt 0 ]; do
    _kx_without_two "$@" && return 0
    kill -0 "$1" 2>/dev/null || return 2
    _kx_pid=$1 _kx_left=$(($2 - 1))
    shift 2
    set -- "$_kx_pid" "$_kx_left" "$@"
    sleep 0.1
  done
  return 1
}
_kx_without_two() {
  shift 2
  "$@"
}

# The commands pushed are run by cleanup_run, the newest first, each whatever the others
# did; a failing one does not stop the rest.
cleanup_push() {
  KX_CLEANUP="$1 || true
${KX_CLEANUP:-}"
}

cleanup_run() {
  _kx_cleanup=${KX_CLEANUP:-}
  KX_CLEANUP=""
  case $- in *e*) _kx_errexit=1 ;; *) _kx_errexit="" ;; esac
  set +e
  # A signal that comes meanwhile ends the script once the clean-up is through: ended at
  # once, it would leave the rest of the list undone (the list is already taken).
  _kx_signal=""
  if [ -n "${KX_TRAPS:-}" ]; then
    trap '_kx_signal=129' HUP
    trap '_kx_signal=130' INT
    trap '_kx_signal=143' TERM
  fi
  eval "$_kx_cleanup"
  if [ -n "${KX_TRAPS:-}" ]; then
    _kx_signal_traps
    [ -z "$_kx_signal" ] || exit "$_kx_signal"
  fi
  [ -z "$_kx_errexit" ] || set -e
}

# Whatever way the script ends (its end, exit, a failed command under set -e, or a signal),
# what it started is stopped and what it mounted is unmounted.
cleanup_traps() {
  KX_TRAPS=1
  trap cleanup_run EXIT
  _kx_signal_traps
}
_kx_signal_traps() {
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Ends a child of this shell: TERM, up to five seconds to go, then KILL.
stop_process() {
  kill "$1" 2>/dev/null || return 0
  wait_until 50 _kx_gone "$1" || kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null || true
  return 0
}
_kx_gone() { ! kill -0 "$1" 2>/dev/null; }

# PID (a child of this shell) is ended at the end, by STOP-COMMAND (default stop_process
# PID); while a guard runs (guard_start) it is also ended should this shell be killed.
track_process() {
  cleanup_push "${2:-stop_process $1}"
  [ -z "${KX_GUARD_FILE:-}" ] || echo "$1" >>"$KX_GUARD_FILE"
}

# Starts COMMAND in the background as the leader of a process group of its own (so that
# what it starts in turn, and what D-Bus activates for it, stays in the group), output
# into LOG; its id goes to LAST_GROUP. The whole group is ended at the end.
start_group() {
  _kx_log=$1
  shift
  setsid "$@" </dev/null >"$_kx_log" 2>&1 &
  LAST_GROUP=$!
  cleanup_push "stop_group $LAST_GROUP"
  [ -z "${KX_GUARD_FILE:-}" ] || echo "-$LAST_GROUP" >>"$KX_GUARD_FILE"
}

# Ends process group PGID: TERM to all of it, up to five seconds to go, then KILL.
stop_group() {
  kill -TERM "-$1" 2>/dev/null || return 0
  wait_until 50 _kx_group_gone "$1" || kill -KILL "-$1" 2>/dev/null
  wait "$1" 2>/dev/null || true
  return 0
}
_kx_group_gone() { ! kill -0 "-$1" 2>/dev/null; }

# Should this shell be killed outright (SIGKILL, where no trap runs), a watcher in the
# background ends what track_process and start_group listed in FILE (a process a line,
# -PGID for a group) and then runs COMMAND. The watcher itself goes at the end.
guard_start() {
  KX_GUARD_FILE=$1 _kx_guard_then=${2:-} _kx_main=$$
  : >>"$KX_GUARD_FILE"
  (
    while kill -0 "$_kx_main" 2>/dev/null; do sleep 1; done
    xargs -r -n 1 kill -- <"$KX_GUARD_FILE" 2>/dev/null
    eval "$_kx_guard_then"
  ) </dev/null >/dev/null 2>&1 &
  GUARD_PID=$!
  cleanup_push "kill $GUARD_PID 2>/dev/null"
}

# Ends every process (but this shell) whose environment holds NAME=VALUE, the mark a script
# exports so that what servers start in turn, in sessions of their own, can be found: TERM,
# up to five seconds to go, then KILL to what still carries the mark (a compositor left
# from a test was once found running an hour later).
kill_marked() {
  # grep itself goes without the mark, which it would otherwise find in its own environment.
  _kx_pids=$(env -u "${1%%=*}" grep -lzxF "$1" /proc/[0-9]*/environ 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' |
    grep -vx "$$" | tr '\n' ' ')
  [ -n "$_kx_pids" ] || return 0
  # shellcheck disable=SC2086 # one word a process
  # Some may be gone already (a marked helper's own short-lived children).
  kill $_kx_pids 2>/dev/null || true
  # shellcheck disable=SC2086
  wait_until 50 _kx_all_gone $_kx_pids || kill -KILL $_kx_pids 2>/dev/null || true
}
_kx_all_gone() {
  for _kx_p; do
    kill -0 "$_kx_p" 2>/dev/null || continue
    # A child of this shell that has ended and is not yet waited for is gone too.
    [ "$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$_kx_p/stat" 2>/dev/null)" = Z ] || return 1
  done
}

# Starts Xvfb with SCREEN (e.g. 1280x800x24) in the background, on a number it finds free
# itself (-displayfd writes it to DIR/display), optionally through PREFIX (such as `chroot
# ROOT`, which execs it, so that the process ended at the end is Xvfb itself); -noreset
# keeps what xrandr sets when its client goes. Sets XVFB_PID; its log is DIR/xvfb.log.
xvfb_launch() {
  _kx_dir=$1 _kx_screen=$2 _kx_prefixed=""
  shift 2
  [ $# -eq 0 ] || _kx_prefixed=1
  : >"$_kx_dir/display"
  rm -f "$_kx_dir/socket"
  "$@" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$_kx_screen" \
    3>"$_kx_dir/display" </dev/null >"$_kx_dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
}

# Waits up to TENTHS (default 300) for the Xvfb of xvfb_launch DIR to give its number; sets
# XVFB_DISPLAY (":N"). 1 when it gave none in time, 2 when it ended. Without a PREFIX the
# server's socket file is noted (DIR/socket) for stop_xvfb; with one it lies in the root's
# own /tmp. Called right after xvfb_launch.
xvfb_wait() {
  wait_while_alive "$XVFB_PID" "${2:-300}" test -s "$1/display" || return $?
  XVFB_DISPLAY=:$(head -n 1 "$1/display")
  [ -n "${_kx_prefixed:-}" ] || _kx_socket_identity "${XVFB_DISPLAY#:}" >"$1/socket"
}

# What tells a socket file from a later one of the same name: file system, inode and the
# time its status last changed (for a socket, when it was bound).
_kx_socket_identity() { stat -c '%d:%i:%.9Z' "/tmp/.X11-unix/X$1" 2>/dev/null || true; }

# Ends the Xvfb of xvfb_launch DIR, process PID. One killed (stop_process falls back to
# SIGKILL) leaves its socket file behind, as it takes no lock file under -displayfd; a
# server taking the number next (weston's XWayland) then fails to bind. So the file goes
# too, but only while it is still the one this server made.
stop_xvfb() {
  stop_process "$1"
  forget_xvfb_socket "$2"
}
forget_xvfb_socket() {
  [ -s "$1/socket" ] || return 0
  _kx_number=$(head -n 1 "$1/display")
  if [ "$(_kx_socket_identity "$_kx_number")" = "$(cat "$1/socket")" ]; then
    rm -f "/tmp/.X11-unix/X$_kx_number"
  fi
  rm -f "$1/socket"
}

# Starts Xvfb with SCREEN (e.g. 1280x800x24) on a number it finds free itself (-displayfd),
# optionally through PREFIX (such as `chroot ROOT`, which execs it, so the process ended at
# the end is Xvfb itself). Sets DISPLAY and XVFB_PID; its log is WORK/xvfb.log. It is
# ended at the end (track_process). 1 when it gave no number in time (KX_XVFB_TENTHS,
# default 300), 2 when it ended.
start_xvfb() {
  _kx_work=$1
  xvfb_launch "$@"
  track_process "$XVFB_PID" "stop_xvfb $XVFB_PID '$_kx_work'"
  xvfb_wait "$_kx_work" "${KX_XVFB_TENTHS:-300}" || {
    _kx_rc=$?
    echo "Xvfb gave no display number: $(cat "$_kx_work/xvfb.log")" >&2
    return $_kx_rc
  }
  DISPLAY=$XVFB_DISPLAY
  export DISPLAY
}

# True when the X screen DISPLAY names holds SCENE exactly now; the read is left in READ.
screen_holds() {
  import -window root -depth 8 "$2" 2>/dev/null &&
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

# Covers the X screen with SCENE in a window of its own (the root window has no picture of
# its own on Xvfb; without -borderwidth 0 the picture would sit 2 pixels off), its output
# into LOG, and waits up to TENTHS until the screen shows it: CHECK (default screen_holds
# SCENE READ) succeeds. The window's process goes to SCENE_PID and is ended at the end.
# 1 when the screen did not show the scene in time, 2 when the window went first.
scene_show() {
  display -borderwidth 0 -geometry +0+0 -backdrop "$1" </dev/null >"$3" 2>&1 &
  SCENE_PID=$!
  track_process "$SCENE_PID"
  _kx_scene=$1 _kx_read=$2 _kx_tenths=$4
  shift 4
  [ $# -gt 0 ] || set -- screen_holds "$_kx_scene" "$_kx_read"
  wait_while_alive "$SCENE_PID" "$_kx_tenths" "$@"
}

# The name of the Wayland socket (not the lock beside it) a compositor made in its runtime
# folder DIR.
wayland_socket_in() {
  for _kx_socket in "$1"/wayland-*; do
    [ -S "$_kx_socket" ] && basename "$_kx_socket" && return 0
  done
  return 1
}

# Lets root's X clients into the XWayland on DISPLAY of a compositor run as user UID: it
# admits only its own user at first, so that user adds root. Connecting also starts an
# XWayland that the compositor starts only on a client's first connection. Tried for up
# to TENTHS.
x_open_to_root() {
  wait_until "$3" setpriv --reuid="$1" --regid="$1" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
    DISPLAY="$2" timeout 5 xhost +si:localuser:root >/dev/null 2>&1
}

# The address of the Debian archive that this machine's apt sources name for its own
# release (either layout: apt itself reads them). No other mirror is ever used.
debian_archive() {
  _kx_codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF) $(LABEL)' |
    awk -v c="$_kx_codename" '$2 == c && $3 == "deb" && $4 == "Debian" { print $1; exit }' | grep .
}

kadrix_cache() { printf '%s\n' "${KADRIX_CACHE:-/var/cache/kadrix}"; }

# Makes or reuses the root of Debian RELEASE (bullseye, bookworm, trixie, sid) with PKG
# installed (no recommends), and prints its path. One root per release holds every
# package its callers asked for: a missing package is added with apt, not by a new root.
# RELEASE-fresh is another root a release may have: a machine as Debian's installer
# leaves it (the release's minimal system and apt, its sources in the deb822 layout and
# without deb-src), for set-up to be tried on; nothing is added to it. RELEASE-arm64 is a
# root of the arm64 architecture, whose programs this machine runs through QEMU's user mode
# (tools/setup.sh enables it); RELEASE-cross-arm64 one of this machine's own architecture
# with arm64 added, so that PKG may name arm64 packages (libx11-dev:arm64) for a cross
# build. All roots of a release share its package cache: what is the same for every
# architecture is fetched once.
# Callers of one release take turns (flock). A root is built beside its place and renamed
# in once complete; an extension marks the root while it runs, and a root found marked
# (an extension that was killed) is built again.
chroot_ensure() {
  _kx_name=$1
  shift
  _kx_cache=$(kadrix_cache)
  _kx_root=$_kx_cache/chroots/$_kx_name
  mkdir -p "$_kx_cache/chroots" "$_kx_cache/apt/${_kx_name%%-*}"
  (
    exec 9>"$_kx_root.lock"
    flock 9
    if [ -e "$_kx_root/.kadrix-extending" ]; then
      echo "chroot_ensure: $_kx_root was left half extended; building it again" >&2
      rm -rf --one-file-system "$_kx_root"
    fi
    # Left by a build that was killed; none can be running while we hold the lock.
    rm -rf --one-file-system "$_kx_root".new.*
    if [ ! -d "$_kx_root" ]; then
      _kx_build_root "$_kx_name" "$_kx_root" "$@" >&2 || exit 1
    else
      _kx_missing=$(_kx_missing_packages "$_kx_root" "$@")
      if [ -n "$_kx_missing" ]; then
        echo "chroot_ensure: adding to $_kx_root:$_kx_missing" >&2
        : >"$_kx_root/.kadrix-extending"
        # shellcheck disable=SC2086 # one word a package
        { chroot_apt "$_kx_root" update -qq && chroot_apt "$_kx_root" install -y -qq --no-install-recommends $_kx_missing; } >/dev/null ||
          exit 1
        rm -f "$_kx_root/.kadrix-extending"
      fi
    fi
  ) || return 1
  printf '%s\n' "$_kx_root"
}

# The packages of the list that ROOT does not have installed.
_kx_missing_packages() {
  _kx_r=$1
  shift
  [ $# -gt 0 ] || return 0
  # Each package by its name and by its name and architecture, as asked for either way.
  _kx_have=" $(chroot "$_kx_r" dpkg-query -W -f='${Status} ${Package} ${Package}:${Architecture}\n' "$@" 2>/dev/null |
    sed -n 's/^install ok installed //p' | tr '\n' ' ')"
  for _kx_p in "$@"; do
    case $_kx_have in *" $_kx_p "*) ;; *) printf ' %s' "$_kx_p" ;; esac
  done
}

_kx_build_root() {
  _kx_rel=${1%%-*} _kx_kind=${1#"${1%%-*}"} _kx_dest=$2
  shift 2
  _kx_uri=$(debian_archive) || { echo "chroot_ensure: this machine's apt sources name no Debian archive" >&2; return 1; }
  _kx_new=$(mktemp -d "$_kx_dest.new.XXXXXX")
  _kx_aptcache=$(kadrix_cache)/apt/$_kx_rel
  _kx_include=""
  [ $# -eq 0 ] || _kx_include="--include=$(echo "$*" | tr ' ' ,)"
  set -- mmdebstrap --mode=root --variant=apt --format=directory --quiet ${_kx_include:+"$_kx_include"} \
    --skip=essential/unlink --skip=cleanup/apt/lists --skip=check/empty \
    --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$_kx_aptcache' \"\$1/var/cache/apt/archives\"" \
    --customize-hook='umount "$1/var/cache/apt/archives"'
  # Debian unstable's Release file looks expired to this machine's clock.
  [ "$_kx_rel" != sid ] || set -- "$@" --aptopt='Acquire::Check-Valid-Until "false"'
  case $_kx_kind in
    -arm64) set -- "$@" --architectures=arm64 ;;
    -cross-arm64) set -- "$@" --architectures="$(dpkg --print-architecture),arm64" ;;
  esac
  echo "chroot_ensure: making the $_kx_rel root from $_kx_uri" >&2
  # In a mount namespace of its own: a killed build leaves no mount behind. Apt locks the
  # package cache it fetches into; other users of the release's cache wait for it. The
  # caller's descriptors past stderr stay out: given an open descriptor 3 (such as a lock
  # that `flock FILE COMMAND` holds), mmdebstrap's download of an arm64 root fails ("apt
  # download failed").
  if ! flock "$_kx_aptcache.lock" unshare --mount --propagation private "$@" "$_kx_rel" "$_kx_new" \
    "deb $_kx_uri $_kx_rel main" "deb-src $_kx_uri $_kx_rel main" 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; then
    rm -rf --one-file-system "$_kx_new"
    return 1
  fi
  # Kept for the roots' own apt runs (chroot_apt), not only for the build.
  [ "$_kx_rel" != sid ] || echo 'Acquire::Check-Valid-Until "false";' >"$_kx_new/etc/apt/apt.conf.d/90kadrix-valid-until"
  if [ "$_kx_kind" = -fresh ]; then
    rm -f "$_kx_new/etc/apt/sources.list"
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$_kx_uri" "$_kx_rel" "$_kx_rel" >"$_kx_new/etc/apt/sources.list.d/debian.sources"
  fi
  date +%s.%N >"$_kx_new/.kadrix-built"
  mv "$_kx_new" "$_kx_dest"
}

# apt-get ARGS inside ROOT, with the release's package cache in place of the root's own,
# in a mount namespace of its own, so that nothing stays mounted, however it ends. One apt
# at a time uses a release's cache (apt/<release>.lock, which other users of it take too).
chroot_apt() {
  _kx_r=$1
  shift
  _kx_rel=${_kx_r##*/}
  _kx_rel=${_kx_rel%%-*}
  flock "$(kadrix_cache)/apt/$_kx_rel.lock" unshare --mount --propagation private sh -c '
    cache=$1 root=$2
    shift 2
    mount --bind "$cache" "$root/var/cache/apt/archives" &&
      mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
      exec chroot "$root" env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get "$@"
  ' sh "$(kadrix_cache)/apt/$_kx_rel" "$_kx_r" "$@"
}

# A session: ROOT as seen through an overlay whose changes go to a folder of the session's
# own (so runs side by side and runs that install things leave the cached root as it was),
# with /proc, /dev and /sys, a fresh /tmp and runtime folder (/run/user/0). Sets KX_ROOT to
# the session's root. The caller ends it with chroot_unmount_all (cleanup_traps does), or
# keeps what changed with chroot_keep_changes. ROOT may be a list, LAYER:...:ROOT: the
# changes of an earlier session kept over the root they were made on.
chroot_session() {
  _kx_base=$1
  KX_SESSION=$(mktemp -d "$(kadrix_cache)/session.XXXXXX")
  KX_MOUNTS=""
  cleanup_push chroot_unmount_all
  mkdir "$KX_SESSION/upper" "$KX_SESSION/work" "$KX_SESSION/root"
  KX_ROOT=$KX_SESSION/root
  _kx_mount -t overlay overlay \
    -o "lowerdir=$_kx_base,upperdir=$KX_SESSION/upper,workdir=$KX_SESSION/work" "$KX_ROOT" || return 1
  _kx_mount -t proc proc "$KX_ROOT/proc" || return 1
  for _kx_d in dev sys; do
    _kx_mount --rbind "/$_kx_d" "$KX_ROOT/$_kx_d" || return 1
    mount --make-rslave "$KX_ROOT/$_kx_d"
  done
  _kx_mount -t tmpfs -o mode=1777 tmpfs "$KX_ROOT/tmp" || return 1
  mkdir -p "$KX_ROOT/run/user/0"
  _kx_mount -t tmpfs -o mode=0700 tmpfs "$KX_ROOT/run/user/0" || return 1
  # Names the host resolves, for apt inside.
  cp /etc/resolv.conf "$KX_ROOT/etc/resolv.conf" 2>/dev/null || true
}

# SOURCE (a folder) seen at TARGET inside the session's root, by default at its own path,
# so that paths written by a build inside hold outside too.
chroot_bind() {
  _kx_target=$KX_ROOT${2:-$1}
  mkdir -p "$_kx_target"
  _kx_mount --bind "$1" "$_kx_target"
}

_kx_mount() {
  eval "_kx_last=\${$#}"
  mount "$@" || return 1
  KX_MOUNTS="$_kx_last
$KX_MOUNTS"
}

# Unmounts what the session mounted, newest first (the rbinds with what lies under them),
# then removes the session's own folder. A mount that is busy is detached lazily rather
# than left behind.
chroot_unmount_all() {
  printf '%s' "${KX_MOUNTS:-}" | while IFS= read -r _kx_m; do
    [ -n "$_kx_m" ] || continue
    umount -R "$_kx_m" 2>/dev/null || umount -R -l "$_kx_m" 2>/dev/null || true
  done
  KX_MOUNTS=""
  if [ -n "${KX_SESSION:-}" ]; then
    # Only once nothing is mounted under it any more: never remove through a mount.
    if ! grep -qF " $KX_SESSION/" /proc/self/mounts; then
      rm -rf --one-file-system "$KX_SESSION"
    fi
    KX_SESSION=""
  fi
}

# Ends the session and keeps what it changed in its root as the folder LAYER (replacing
# an older one whole), for later sessions over LAYER:ROOT.
chroot_keep_changes() {
  _kx_session=$KX_SESSION
  KX_SESSION=""
  chroot_unmount_all
  if grep -qF " $_kx_session/" /proc/self/mounts; then
    echo "chroot_keep_changes: $_kx_session is still mounted" >&2
    return 1
  fi
  rm -rf --one-file-system "$1.old"
  [ ! -e "$1" ] || mv "$1" "$1.old"
  mv "$_kx_session/upper" "$1"
  rm -rf --one-file-system "$1.old" "$_kx_session"
}

# COMMAND inside the session's root, with a plain environment (the caller's own names of
# display, locale and time zone are passed on), from / .
in_chroot() {
  chroot "$KX_ROOT" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
    TMPDIR=/tmp XDG_RUNTIME_DIR=/run/user/0 ${DISPLAY:+"DISPLAY=$DISPLAY"} ${TZ:+"TZ=$TZ"} \
    ${LANG:+"LANG=$LANG"} "$@"
}

# The seconds from FROM to TO, both as `date +%s.%N` gives them, with PLACES decimals
# (default 1); seconds_since up to now.
seconds_between() { awk -v a="$1" -v b="$2" -v p="${3:-1}" 'BEGIN { printf "%." p "f", b - a }'; }
seconds_since() { seconds_between "$1" "$(date +%s.%N)" "${2:-1}"; }

# Every file under a folder, relative to it, sorted; nothing when there is no such folder.
files_under() { [ ! -d "$1" ] || (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# The files under FOLDER (files_under) that the listing OLD (default none: an earlier
# files_under FOLDER) does not hold go to NEW_FILES, one a line, but for those matching the
# extended regular expression IGNORED (a test's own files); true when there is exactly one:
# a run that saved one picture, and nothing else, into a folder.
one_new_file() {
  NEW_FILES=$(files_under "$1" | KX_OLD_FILES=${2:-} KX_IGNORED=${3:-} awk '
    BEGIN { n = split(ENVIRON["KX_OLD_FILES"], old, "\n"); for (i = 1; i <= n; i++) had[old[i]] = 1 }
    !($0 in had) && (ENVIRON["KX_IGNORED"] == "" || $0 !~ ENVIRON["KX_IGNORED"])')
  [ "$(printf '%s' "$NEW_FILES" | grep -c .)" = 1 ]
}

# Sets the desktop portal's screenshot permission for application id APP ('' for the programs
# outside a sandbox, which all share it) to ANSWER, yes or no, or with ANSWER delete removes
# what is stored for APP, in the permission store of a session: RUN is the command (one word,
# such as a function) that runs gdbus in that session. Portals that find nothing stored ask
# the user first. False, the store's answer on stderr, when it refuses.
set_permission() {
  _kx_run=$1 _kx_app=$2
  if [ "$3" = delete ]; then
    set -- DeletePermission screenshot screenshot "$_kx_app"
  else
    set -- SetPermission screenshot true screenshot "$_kx_app" "['$3']"
  fi
  _kx_method=$1
  shift
  "$_kx_run" gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method "org.freedesktop.impl.portal.PermissionStore.$_kx_method" "$@" >/dev/null
}

# Installs the tests' GNOME Shell extension (kadrix-test@kadrix) for GNOME Shell MAJOR in the
# home folder HOME; the session enables it by name. It hides the top bar, which would cover
# the top of the primary monitor's scene: the panel box's visibility is the layout manager's
# (it shows it again on every monitor change), so the panel itself is hidden and the box made
# transparent. The shell opens the overview once it has started; the extension closes it and
# then writes HOME/shell-started. It also serves the truth of a monitor's pixels on the session
# bus: io.github.kadrix.Test.ScreenshotArea(x, y, width, height, file) at /io/github/kadrix/Test
# on the shell's own connection writes the shell's screenshot_area of that stage rectangle as a
# PNG, painted at the scale of the monitor under it (GNOME's own Screenshot interface answers
# only its own callers); io.github.kadrix.Test.Windows() lists the windows the shell shows,
# each as (title, WM class or Wayland application id, client "wayland" or "x11", whether it
# has the focus, and its frame's x, y, width and height in the layout). Extensions of GNOME 45 and later are modules, older ones scripts whose
# functions the shell calls by name: the same code in either wrapping.
gnome_test_extension() {
  _kx_extension=$1/.local/share/gnome-shell/extensions/kadrix-test@kadrix
  mkdir -p "$_kx_extension"
  printf '{"uuid": "kadrix-test@kadrix", "name": "Kadrix test", "description": "Hides the top bar", "shell-version": ["%s"]}\n' \
    "$2" >"$_kx_extension/metadata.json"
  {
    if [ "$2" -ge 45 ]; then
      cat <<'EOF'
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
EOF
    else
      cat <<'EOF'
const Gio = imports.gi.Gio;
const GLib = imports.gi.GLib;
const Meta = imports.gi.Meta;
const Shell = imports.gi.Shell;
const Main = imports.ui.main;
EOF
    fi
    cat <<'EOF'

let startedId = 0;
function started() {
    Main.overview.hide();
    GLib.file_set_contents(GLib.get_home_dir() + '/shell-started', '');
}
function hidePanel() {
    Main.panel.hide();
    Main.layoutManager.panelBox.opacity = 0;
    if (Main.layoutManager._startingUp)
        startedId = Main.layoutManager.connect('startup-complete', started);
    else
        started();
}
function showPanel() {
    if (startedId)
        Main.layoutManager.disconnect(startedId);
    startedId = 0;
    Main.panel.show();
    Main.layoutManager.panelBox.opacity = 255;
}

const truthInterface = `<node><interface name="io.github.kadrix.Test">
  <method name="ScreenshotArea">
    <arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="s" direction="in"/>
  </method>
  <method name="Windows">
    <arg type="a(sssbiiii)" direction="out"/>
  </method>
  <method name="Pointer">
    <arg type="i" direction="out"/><arg type="i" direction="out"/>
  </method>
</interface></node>`;
const truth = {
    ScreenshotAreaAsync([x, y, width, height, path], invocation) {
        try {
            const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
            const shot = new Shell.Screenshot();
            shot.screenshot_area(x, y, width, height, stream, (source, result) => {
                try {
                    shot.screenshot_area_finish(result);
                    stream.close(null);
                    invocation.return_value(null);
                } catch (e) {
                    invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
                }
            });
        } catch (e) {
            invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
        }
    },
    Windows() {
        return global.get_window_actors().map(actor => {
            const window = actor.get_meta_window();
            const frame = window.get_frame_rect();
            const client = window.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland';
            return [window.get_title() || '', window.get_wm_class() || '', client, window.has_focus(),
                frame.x, frame.y, frame.width, frame.height];
        });
    },
    Pointer() {
        const [x, y] = global.get_pointer();
        return [x, y];
    },
};
let truthObject = null;
function serveTruth() {
    truthObject = Gio.DBusExportedObject.wrapJSObject(truthInterface, truth);
    truthObject.export(Gio.DBus.session, '/io/github/kadrix/Test');
}
function stopTruth() {
    if (truthObject)
        truthObject.unexport();
    truthObject = null;
}

EOF
    if [ "$2" -ge 45 ]; then
      cat <<'EOF'
export default class KadrixTest extends Extension {
    enable() { hidePanel(); serveTruth(); }
    disable() { showPanel(); stopTruth(); }
}
EOF
    else
      cat <<'EOF'
function init() {}
function enable() { hidePanel(); serveTruth(); }
function disable() { showPanel(); stopTruth(); }
EOF
    fi
  } >"$_kx_extension/extension.js"
}

# The settings of a GNOME session for the tests, made through RUN (one word, such as a
# function, that runs gsettings in the session) before the shell starts: PICTURE (a file:
# URI) as the background, in both styles, spanned across the monitors, no notification
# banners (which would cover part of a monitor), no animations (a window still growing into
# its place is not where the shell says it is), and the extension of gnome_test_extension.
gnome_test_settings() {
  "$1" gsettings set org.gnome.desktop.background picture-uri "$2" &&
    "$1" gsettings set org.gnome.desktop.background picture-uri-dark "$2" &&
    "$1" gsettings set org.gnome.desktop.background picture-options spanned &&
    "$1" gsettings set org.gnome.desktop.notifications show-banners false &&
    "$1" gsettings set org.gnome.desktop.interface enable-animations false &&
    "$1" gsettings set org.gnome.shell enabled-extensions "['kadrix-test@kadrix']"
}
