#!/bin/sh
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -eu

PACKAGES="
  cmake ninja-build g++ pkg-config dpkg-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64
  xvfb xdotool x11-utils x11-xserver-utils x11-apps
  libjpeg62-turbo-dev libjpeg-turbo-progs nasm
  imagemagick googletest locales locales-all
  libx11-dev libxext-dev libxrandr-dev libxft-dev libxinerama-dev libxcursor-dev
  libfontconfig-dev libfreetype-dev libpng-dev libbrotli-dev libexpat1-dev zlib1g-dev libbsd-dev libxtst-dev
  scrot maim hyperfine twm openbox time python3 e2fsprogs
  meson wayland-protocols plasma-wayland-protocols libwayland-bin libwayland-dev libffi-dev
  libcairo2-dev libpango1.0-dev libxkbcommon-dev
  sway swaybg xwayland grim weston tesseract-ocr tesseract-ocr-eng
"
# (e2fsprogs for chattr, with which a test makes a folder that even root cannot write to:
# Debian 12 has it in every system, Debian 13 no longer.)
# The desktop portal's screen reader (libdbus-1's headers) and the headless GNOME it is tested on.
PACKAGES="$PACKAGES libdbus-1-dev dbus gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome libglib2.0-bin
  gnome-settings-daemon-common"
# The stand-in portal that the portal's calls are tested against (tests/wayland/portal.py).
PACKAGES="$PACKAGES python3-dbus python3-gi"
# The fuzzing harnesses (tests/fuzz): the release's clang (14 on Debian 12), with libFuzzer and
# the sanitizers' run-times (compiler-rt).
PACKAGES="$PACKAGES clang libclang-rt-dev"
# The install checks' validators (desktop entry, AppStream, manual page) and the archive checks.
PACKAGES="$PACKAGES desktop-file-utils appstream man-db groff-base zip unzip"
# A key pressed on sway, for the set-up's bindsym line (tests/install/desktop_entry.sh).
PACKAGES="$PACKAGES wtype"
# The Debian roots of other releases (tools/lib.sh): the Linux archive is built in Debian 11
# and run in Debian 11 to unstable.
PACKAGES="$PACKAGES mmdebstrap"
# The arm64 archive: its root is made by mmdebstrap --arch=arm64 (arch-test tells it that
# this machine runs arm64 programs) and runs them through QEMU's user mode; the host's
# objdump of the target reads its kadrix. The cross compiler itself is the Debian 11 root's
# (tools/build-linux-release.sh aarch64). mount, for binfmt_misc (below), is on every
# installed system but not in a minimal root.
PACKAGES="$PACKAGES qemu-user-static binfmt-support arch-test binutils-aarch64-linux-gnu mount"

# One query for all of them: this runs before every test run.
installed=" $(dpkg-query -W -f='${Status} ${Package}\n' $PACKAGES 2>/dev/null | sed -n 's/^install ok installed //p' | tr '\n' ' ')"
missing=""
for p in $PACKAGES; do
  case $installed in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# Debian ships no mingw build of libjpeg-turbo; the cross build compiles it from the
# distribution's own source package, so apt needs source lists for this release's archive.
# (The Linux builds take wayland's from there too.) A machine that builds only the Linux
# program (KADRIX_SETUP_LINUX_ONLY=1: the Debian 13 test root, tests/setup/trixie.sh, which
# runs the kadrix.exe built outside it) proves the lists with wayland's instead.
# tools/deb-src-lists.sh derives them from the machine's own entries, whatever their layout.
# A marker outside the repository, written only once a download has worked, records that
# this is done; it holds the list it relies on (empty when the machine's own lists serve).
SOURCE_PACKAGE=libjpeg-turbo
[ -z "${KADRIX_SETUP_LINUX_ONLY:-}" ] || SOURCE_PACKAGE=wayland
SRC_DIR=/etc/apt/sources.list.d
SRC_LIST=$SRC_DIR/kadrix-src.sources
STATE_DIR=/var/lib/kadrix
MARKER=$STATE_DIR/deb-src.ok
ROOT=$(cd "$(dirname "$0")/.." && pwd)

sources_ready() {
  [ -f "$MARKER" ] || return 1
  relied=$(cat "$MARKER")
  [ -z "$relied" ] || [ -f "$relied" ]
}

# What an attempt leaves behind: its temporary files, and, unless it got as far as the
# marker, the list as it was before.
NEW_LIST="" PREVIOUS="" FETCH_DIR="" APT_LOG="" ATTEMPT=""
cleanup() {
  if [ -n "$ATTEMPT" ]; then
    if [ -n "$PREVIOUS" ]; then
      $SUDO mv -f "$PREVIOUS" "$SRC_LIST" && PREVIOUS=""
    else
      $SUDO rm -f "$SRC_LIST"
    fi
  fi
  [ -z "$NEW_LIST" ] || $SUDO rm -f "$NEW_LIST"
  [ -z "$PREVIOUS" ] || $SUDO rm -f "$PREVIOUS"
  [ -z "$FETCH_DIR" ] || $SUDO rm -rf "$FETCH_DIR"
  [ -z "$APT_LOG" ] || rm -f "$APT_LOG"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

no_sources() {
  echo "setup.sh: cannot get Debian's $SOURCE_PACKAGE source package, which the build compiles: $*" >&2
  exit 1
}

enable_sources() {
  lists=$("$ROOT/tools/deb-src-lists.sh" /etc/apt) ||
    no_sources "no source lists could be made from this machine's apt entries (see above)"

  # The new list goes in whole (a temporary file beside it, then a rename); the old one is
  # kept aside, also in the folder but under a name apt passes over, until the download
  # has worked.
  ATTEMPT=1
  if [ -f "$SRC_LIST" ]; then
    PREVIOUS=$($SUDO mktemp "$SRC_DIR/kadrix-src.sources.XXXXXX.bak")
    $SUDO cp -p "$SRC_LIST" "$PREVIOUS"
  fi
  if [ -n "$lists" ]; then
    NEW_LIST=$($SUDO mktemp "$SRC_DIR/kadrix-src.sources.XXXXXX~")
    printf '%s\n' "$lists" | $SUDO tee "$NEW_LIST" >/dev/null
    $SUDO chmod 644 "$NEW_LIST"
    $SUDO mv -f "$NEW_LIST" "$SRC_LIST"
    NEW_LIST=""
  else
    # Every entry has its deb-src already; a list of ours would only repeat them.
    $SUDO rm -f "$SRC_LIST"
  fi

  APT_LOG=$(mktemp)
  $SUDO apt-get update -qq >"$APT_LOG" 2>&1 ||
    no_sources "apt-get update failed:
$(cat "$APT_LOG")"

  FETCH_DIR=$($SUDO mktemp -d)
  # apt downloads as its own user where that user can write; the caller must get in too.
  $SUDO chmod 755 "$FETCH_DIR"
  if id _apt >/dev/null 2>&1; then $SUDO chown _apt "$FETCH_DIR"; fi
  (cd "$FETCH_DIR" && $SUDO apt-get source --download-only -qq "$SOURCE_PACKAGE") >"$APT_LOG" 2>&1 &&
    $SUDO find "$FETCH_DIR" -name "${SOURCE_PACKAGE}_*.dsc" | grep -q . ||
    no_sources "apt-get source --download-only $SOURCE_PACKAGE failed:
$(cat "$APT_LOG")"
  $SUDO rm -rf "$FETCH_DIR"
  FETCH_DIR=""

  $SUDO mkdir -p "$STATE_DIR"
  relied=""
  [ -z "$lists" ] || relied=$SRC_LIST
  printf '%s\n' "$relied" | $SUDO tee "$MARKER.new" >/dev/null
  $SUDO mv -f "$MARKER.new" "$MARKER"
  ATTEMPT=""
}

if ! sources_ready; then
  # Test runs may start side by side: one sets the sources up, the others wait for it.
  $SUDO mkdir -p "$STATE_DIR"
  [ -f "$STATE_DIR/lock" ] || $SUDO touch "$STATE_DIR/lock"
  exec 9<"$STATE_DIR/lock"
  flock 9
  if ! sources_ready; then
    enable_sources
  fi
  exec 9<&-
fi

# The tests run the program under a 12-hour, a 24-hour and a designator-first locale.
for loc in en_US.UTF-8 de_DE.UTF-8 ko_KR.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qix "$(echo "$loc" | sed 's/UTF-8/utf8/')"; then
    $SUDO sed -i "s/^# *\($loc\)/\1/" /etc/locale.gen
    need_locales=1
  fi
done
if [ -n "${need_locales:-}" ]; then
  $SUDO locale-gen >/dev/null
fi

# arm64 programs run here through binfmt_misc: the kernel hands them to qemu-aarch64. Its
# file system is mounted where the system has not, and the handler enabled. A kernel (or a
# container) that refuses leaves the arm64 archive unproven, which its checks then say; the
# rest of the build and tests do not need it.
BINFMT=/proc/sys/fs/binfmt_misc
if [ ! -f "$BINFMT/qemu-aarch64" ] || ! grep -qx enabled "$BINFMT/qemu-aarch64"; then
  [ -f "$BINFMT/status" ] || $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null || true
  if [ -f "$BINFMT/qemu-aarch64" ]; then
    echo 1 | $SUDO tee "$BINFMT/qemu-aarch64" >/dev/null 2>&1 || true
  elif ! $SUDO update-binfmts --enable qemu-aarch64 >/dev/null 2>&1; then
    # Debian 13's QEMU is registered by systemd's binfmt.d, not by binfmt-support: where
    # systemd did not do it (a container, a root), its line is handed to the kernel.
    conf=/usr/lib/binfmt.d/qemu-aarch64.conf
    [ ! -f "$conf" ] || grep '^:' "$conf" | $SUDO tee "$BINFMT/register" >/dev/null 2>&1 || true
  fi
  grep -qx enabled "$BINFMT/qemu-aarch64" 2>/dev/null ||
    echo "setup.sh: the kernel runs no arm64 programs: binfmt_misc or its qemu-aarch64 handler could not be enabled ($BINFMT); the arm64 archive's checks will fail" >&2
fi
