#!/bin/sh
# Makes the two archives users download, then checks them (tests/install/archives.sh), runs
# the Linux one in Debian 11, 12, 13 and unstable (tests/install/distros.sh) and under the
# desktops of Debian 13 and unstable (tests/desktops/: wlroots compositors, KDE Plasma 6,
# GNOME 48 and 51):
#   build/windows/packages/kadrix-<version>-windows-x64.zip     (folder Kadrix/)
#   build/archive/packages/kadrix-<version>-linux-x86_64.tar.gz (folder kadrix/)
# Each is the "portable" install component of its release build (dist/CMakeLists.txt); the
# Linux one is built in a Debian 11 root (tools/build-linux-release.sh), so that it runs on
# every distribution with glibc 2.31 or newer.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

tools/setup.sh

archives=$(tools/build-linux-release.sh)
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
printf '%s\n' $archives
