# Shell functions shared by the tests, the benchmarks and the tools (sourced by sh and bash
# scripts alike). Sourcing it only defines functions: it reads no arguments, starts nothing
# and removes nothing.
#
#   wait_until TENTHS COMMAND...     COMMAND every tenth of a second until it succeeds
#   cleanup_push COMMAND             run COMMAND at the end (cleanup_traps), last pushed first
#   cleanup_traps                    run the pushed commands on EXIT, HUP, INT and TERM
#   stop_process PID                 TERM, a bounded wait, then KILL
#   start_xvfb WORK SCREEN [PREFIX...]   an Xvfb on a free number (PREFIX: e.g. chroot ROOT)
#   debian_archive                   the Debian archive address this machine's apt names
#   chroot_ensure RELEASE [PKG...]   a cached Debian root of RELEASE holding PKG; prints it
#                                    (RELEASE-fresh: a root as Debian's installer leaves one)
#   chroot_apt ROOT APT-ARGS...      apt-get in a cached root, with the shared package cache
#   chroot_session [LAYER:]ROOT      a writable view of ROOT for one run, with its mounts
#   chroot_bind SOURCE [TARGET]      SOURCE seen at TARGET (default the same path) inside
#   chroot_unmount_all               ends the session: every mount it made, newest first
#   chroot_keep_changes LAYER        ends the session, keeping its changes as LAYER
#   in_chroot COMMAND...             COMMAND inside the session's root
#
# The cached roots live outside the repository, under $KADRIX_CACHE (/var/cache/kadrix):
# chroots/<release> (complete or absent: built beside, renamed in at the end) and
# apt/<release> (the .deb files apt fetched for it, kept, so each is fetched once).

# Runs COMMAND every tenth of a second until it succeeds; false after TENTHS tries.
wait_until() {
  _kx_tries=$1
  shift
  while [ "$_kx_tries" -gt 0 ]; do
    "$@" && return 0
    _kx_tries=$((_kx_tries - 1))
    sleep 0.1
  done
  return 1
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
  wait "$1" 2>/dev/null
  return 0
}
_kx_gone() { ! kill -0 "$1" 2>/dev/null; }

# Starts Xvfb with SCREEN (e.g. 1280x800x24) on a number it finds free itself (-displayfd),
# optionally through PREFIX (such as `chroot ROOT`, which execs it, so the process ended at
# the end is Xvfb itself). Sets DISPLAY and XVFB_PID; its log is WORK/xvfb.log.
start_xvfb() {
  _kx_work=$1 _kx_screen=$2
  shift 2
  : >"$_kx_work/display"
  "$@" Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$_kx_screen" \
    3>"$_kx_work/display" </dev/null >"$_kx_work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  cleanup_push "stop_process $XVFB_PID"
  if ! wait_until 300 test -s "$_kx_work/display"; then
    echo "Xvfb gave no display number: $(cat "$_kx_work/xvfb.log")" >&2
    return 1
  fi
  DISPLAY=:$(head -n 1 "$_kx_work/display")
  export DISPLAY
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
# RELEASE-fresh is the other root a release may have: a machine as Debian's installer
# leaves it (the release's minimal system and apt, its sources in the deb822 layout and
# without deb-src), for set-up to be tried on; nothing is added to it.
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
  _kx_have=" $(chroot "$_kx_r" dpkg-query -W -f='${Status} ${Package}\n' "$@" 2>/dev/null |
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
  echo "chroot_ensure: making the $_kx_rel root from $_kx_uri" >&2
  # In a mount namespace of its own: a killed build leaves no mount behind. Apt locks the
  # package cache it fetches into; other users of the release's cache wait for it.
  if ! flock "$_kx_aptcache.lock" unshare --mount --propagation private "$@" "$_kx_rel" "$_kx_new" \
    "deb $_kx_uri $_kx_rel main" "deb-src $_kx_uri $_kx_rel main"; then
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
