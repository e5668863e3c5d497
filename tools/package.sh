#!/bin/sh
# Makes the two archives users download, then checks them (tests/install/archives.sh):
#   build/windows/packages/kadrix-<version>-windows-x64.zip     (folder Kadrix/)
#   build/linux/packages/kadrix-<version>-linux-x86_64.tar.gz   (folder kadrix/)
# Each is the "portable" install component of its release build (dist/CMakeLists.txt).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

tools/setup.sh

archives=""
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  targets="kadrix"
  [ "$preset" = windows ] || targets="kadrix kadrix_icons"
  # shellcheck disable=SC2086 # one word a target
  cmake --build --preset "$preset" --target $targets >/dev/null
  (cd "build/$preset" && cpack --config CPackConfig.cmake >cpack.log) ||
    { cat "build/$preset/cpack.log" >&2; exit 1; }
  name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "build/$preset/CPackConfig.cmake")
  for archive in "build/$preset/packages/$name".*; do
    archives="$archives $ROOT/$archive"
  done
done

# shellcheck disable=SC2086 # paths inside the repository hold no spaces
sh tests/install/archives.sh $archives "$ROOT/build/package-check" >&2
printf '%s\n' $archives
