#!/bin/sh
# Builds the Linux archive's kadrix, and packs the archive, in a Debian 11 (bullseye) build
# root: that release's compiler, C library and static libraries, so that the program needs
# nothing newer than its glibc 2.31 and runs on every distribution since. Built on a newer
# release, GCC's static libgcc_eh, the start files, libstdc++'s headers and the static X and
# font libraries would each tie it to a newer C library (2.32 to 2.35).
#
# The build uses the `linux` preset (Release, libraries linked in statically) with its own
# binary folder, build/archive; the everyday `linux` build stays on the host. Bullseye's
# CMake (3.18) is older than the project's 3.25, so the host's CMake drives the build inside
# the root: the host's /usr is seen read-only at /opt/host-usr and its cmake and cpack run
# through the host's own dynamic loader; everything they start (compiler, linker, ninja,
# wayland-scanner, python3) is bullseye's.
#
# With `aarch64` it builds the arm64 archive the same way, cross-compiled: the preset
# `linux-aarch64` (cmake/aarch64-linux-gnu.cmake) into build/archive-aarch64, in a Debian 11
# root of this machine's architecture with arm64 added, holding bullseye's cross compiler
# and the arm64 builds of the same static libraries (libx11-dev:arm64 ...), in a root of its
# own: some development packages cannot be installed for two architectures at once.
#
# Prints the path of the archive.
# Usage: build-linux-release.sh [x86_64|aarch64]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/tools/lib.sh"
cleanup_traps

# The static libraries linked in, and the tools that build them and the program.
LIBRARIES="libjpeg62-turbo-dev libcairo2-dev libglib2.0-dev libharfbuzz-dev libfribidi-dev libpixman-1-dev
  libx11-dev libxext-dev libxrandr-dev libxft-dev libxinerama-dev libxcursor-dev libxfixes-dev libxrender-dev
  libfontconfig-dev libfreetype-dev libpng-dev libbrotli-dev libexpat1-dev zlib1g-dev libbsd-dev libmd-dev
  libffi-dev libdbus-1-dev"
TOOLS="ninja-build pkg-config python3 xz-utils make gperf meson bison wayland-protocols"
case ${1:-x86_64} in
  x86_64)
    RELEASE_ROOT=bullseye BUILD=build/archive PRESET=linux HOST=""
    PACKAGES="g++ $TOOLS $LIBRARIES libwayland-bin libwayland-dev"
    ;;
  aarch64)
    RELEASE_ROOT=bullseye-cross-arm64 BUILD=build/archive-aarch64 PRESET=linux-aarch64 HOST=aarch64-linux-gnu
    # The build machine's compiler and expat make wayland-scanner, which runs during the build.
    PACKAGES="g++-aarch64-linux-gnu gcc libexpat1-dev $TOOLS $(for p in $LIBRARIES; do printf '%s:arm64 ' "$p"; done)"
    ;;
  *)
    echo "build-linux-release.sh: no such target: $1 (x86_64 or aarch64)" >&2
    exit 2
    ;;
esac

# shellcheck disable=SC2086 # one word a package
base=$(chroot_ensure "$RELEASE_ROOT" $PACKAGES)
chroot_session "$base"
chroot_bind "$ROOT"
chroot_bind /usr /opt/host-usr
mount -o remount,bind,ro "$KX_ROOT/opt/host-usr"

# CMake finds its modules and names itself in the build files by the path it was started
# as (argv[0]), so the wrappers' path is the one the build files hold.
mkdir -p "$KX_ROOT/usr/local/bin" "$KX_ROOT/usr/local/share"
cmake_share=$(cd /usr/share && echo cmake-[0-9]*)
ln -s "/opt/host-usr/share/$cmake_share" "$KX_ROOT/usr/local/share/$cmake_share"
for tool in cmake cpack; do
  cat >"$KX_ROOT/usr/local/bin/$tool" <<EOF
#!/bin/sh
exec /opt/host-usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2 --library-path /opt/host-usr/lib/x86_64-linux-gnu \\
  --argv0 "\$0" /opt/host-usr/bin/$tool "\$@"
EOF
  chmod 755 "$KX_ROOT/usr/local/bin/$tool"
done

# libwayland-client and the screencopy protocol (tools/build-wayland-static.sh),
# fontconfig (tools/build-fontconfig-static.sh) and FLTK 1.4 with the static pango and
# xkbcommon below it (tools/build-toolkit.sh) come from source packages, once per build
# folder. Bullseye's own wayland 1.18 and wlroots 0.11 are no longer on the archive this
# machine reaches, and its fontconfig is too old for today's configurations, so the root
# also gets the source lists of the host's release, whose newer versions apt then takes:
# the sources the host's own build uses, compiled here by bullseye's compiler against its
# C library.
if [ ! -f "$BUILD/deps/wayland/lib/libwayland-cursor.a" ] || [ ! -f "$BUILD/deps/fontconfig/lib/libfontconfig.a" ] ||
  [ ! -f "$BUILD/deps/toolkit/lib/libfltk.a" ]; then
  host_release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "deb-src $(debian_archive) $host_release main" >"$KX_ROOT/etc/apt/sources.list.d/kadrix-host-src.list"
  in_chroot apt-get update -qq >&2
fi

# A configuration made outside this root (other compilers, other paths) is started afresh.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -q '^CMAKE_COMMAND:INTERNAL=/usr/local/bin/cmake$' "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD"
fi
# Each step's output is shown only when it fails.
in_chroot sh -c 'cd "$1" && log=$2/steps.log && mkdir -p "$2" &&
  { nice tools/build-wayland-static.sh "$2/deps/wayland" $4 &&
    nice tools/build-fontconfig-static.sh "$2/deps/fontconfig" $4 &&
    nice tools/build-toolkit.sh static "$2/deps/toolkit" "$2/deps/wayland" $4 &&
    cmake --preset "$3" -B "$2" -DKADRIX_STATIC_fontconfig="$1/$2/deps/fontconfig/lib/libfontconfig.a" \
      -DKADRIX_STATIC_TOOLKIT=ON >"$log" 2>&1 &&
    nice cmake --build "$2" --target kadrix kadrix_icons >"$log" 2>&1 &&
    (cd "$2" && cpack --config CPackConfig.cmake) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }' \
  sh "$ROOT" "$BUILD" "$PRESET" "$HOST"

name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
echo "$ROOT/$BUILD/packages/$name.tar.gz"
