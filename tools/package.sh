#!/bin/sh
# Makes the three archives users download, then checks them (tests/install/archives.sh), runs
# the x86-64 Linux one in Debian 11, 12, 13 and unstable (tests/install/distros.sh) and under
# the desktops of Debian 13 and unstable (tests/desktops/: wlroots compositors, KDE Plasma 6,
# GNOME 48 and 51), and the arm64 one in a Debian 13 arm64 root through QEMU, on X and
# under labwc (tests/desktops/labwc-arm64.sh):
#   build/windows/packages/kadrix-<version>-windows-x64.zip              (folder Kadrix/)
#   build/archive/packages/kadrix-<version>-linux-x86_64.tar.gz          (folder kadrix/)
#   build/archive-aarch64/packages/kadrix-<version>-linux-aarch64.tar.gz (folder kadrix/)
# Each is the "portable" install component of its release build (dist/CMakeLists.txt); the
# Linux ones are built in Debian 11 roots (tools/build-linux-release.sh; the arm64 one
# cross-compiled), so that they run on every distribution with glibc 2.31 or newer.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

tools/setup.sh

archives=$(tools/build-linux-release.sh)
arm64=$(tools/build-linux-release.sh aarch64)
archives="$archives $arm64"
cmake --preset windows >/dev/null
cmake --build --preset windows --target kadrix >/dev/null
(cd build/windows && cpack --config CPackConfig.cmake >cpack.log) ||
  { cat build/windows/cpack.log >&2; exit 1; }
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' build/windows/CPackConfig.cmake)
archives="$archives $ROOT/build/windows/packages/$name.zip"

# shellcheck disable=SC2086 # paths inside the repository hold no spaces
sh tests/install/archives.sh $archives "$ROOT/build/package-check" >&2
bash tests/install/distros.sh "${archives%% *}" "$ROOT/build/distros-check" >&2
bash tests/desktops/wlroots.sh "${archives%% *}" "$ROOT/build/desktops-check/wlroots" >&2
bash tests/desktops/plasma.sh "${archives%% *}" "$ROOT/build/desktops-check/plasma" >&2
bash tests/desktops/gnome.sh "${archives%% *}" "$ROOT/build/desktops-check/gnome" >&2
# labwc's first: its root's packages include the X check's, so that the emulated root is
# made once, not made and then extended.
bash tests/desktops/labwc-arm64.sh "$arm64" "$ROOT/build/desktops-check/labwc-arm64" >&2
bash tests/install/distros.sh "$arm64" "$ROOT/build/distros-check-arm64" trixie-arm64 >&2
printf '%s\n' $archives
