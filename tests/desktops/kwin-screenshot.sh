#!/bin/sh
# KWin's screenshot code for a KWin that composites with QPainter, for the Plasma test
# (tests/desktops/plasma.sh) on machines with no DRM device. KWin's own works only with
# OpenGL: KWin 6.3's screenshot effect refuses QPainter in its support check (so KWin does not
# even register org.kde.KWin.ScreenShot2) and reads a screen back through OpenGL; KWin 6.7's
# screenshot plugin draws the scene into an OpenGL texture, and answers every call
# "cancelled" without one. Built here, out of tree, from the upstream sources of the root's
# own kwin (Debian's source package), with these changes and nothing else:
#   - 6.3 (an effect): the support check admits QPainter, and a screen is copied from the
#     QPainter render target's image. Loaded as a plugin effect of its own name
#     (kadrixscreenshot), the built-in one staying unloaded for want of OpenGL.
#   - 6.7 (a plugin): with QPainter compositing, a screen or an area of the workspace is
#     drawn by KWin's own scene view and QPainter renderer into an image, through the
#     plugin's own output layer given that image in place of the texture. It replaces the
#     built-in plugin (screenshot.so) in the session's root.
# The D-Bus interface, its permission check through desktop entries, the pipe and the
# metadata are KWin's own.
#
# Built once per machine, KWin version and version of these changes: the plugin is kept at
# $KADRIX_CACHE/kwin-screenshot-qpainter/<kwin version>-<changes>/(kadrixscreenshot|screenshot).so.
# Prints its path.
# Usage: kwin-screenshot.sh ROOT   (the root of chroot_ensure, with kwin-dev and the build tools)
set -eu
REPO=$(cd "$(dirname "$0")/../.." && pwd)
. "$REPO/tools/lib.sh"
cleanup_traps
BASE=$1

version=$(chroot "$BASE" dpkg-query -W -f='${Version}' kwin-wayland)
source_version=$(chroot "$BASE" dpkg-query -W -f='${source:Version}' kwin-wayland)
# Built again when the changes below change.
changes=$(cat "$0" "$REPO/tests/desktops/kwin-screenshot-patch.py" | sha256sum | cut -c1-12)
cache=$(kadrix_cache)/kwin-screenshot-qpainter/$(printf '%s' "$version" | tr ':~+' '___')-$changes
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
for plugin in "$cache/kadrixscreenshot.so" "$cache/screenshot.so"; do
  if [ -f "$plugin" ]; then
    echo "$plugin"
    exit 0
  fi
done

chroot_session "$BASE"
mkdir -p "$KX_ROOT/tmp/effect"
# apt fetches as its own user.
chmod 1777 "$KX_ROOT/tmp/effect"
# Only the upstream tarball is needed, fetched by apt's own downloader and checked against
# the source index's hash. The plugin form also takes the two headers of KWin's OpenGL
# back end that kwin-dev leaves out.
cat >"$KX_ROOT/tmp/effect/fetch.sh" <<'FETCH'
set -eu
cd /tmp/effect
line=$(apt-get source --print-uris -qq "kwin=$1" | grep "[.]orig[.]tar[.][a-z0-9]*' ")
uri=$(echo "$line" | cut -d"'" -f2)
file=$(echo "$line" | cut -d" " -f2)
hash=$(echo "$line" | cut -d" " -f4)
/usr/lib/apt/apt-helper -qq download-file "$uri" "$file" "$hash" >/dev/null
tar xf "$file" --strip-components=4 --wildcards "*/src/plugins/screenshot/*"
if grep -q PluginFactory main.cpp; then
  mkdir -p private
  tar xf "$file" -C private --strip-components=2 --wildcards "*/src/opengl/eglbackend.h" "*/src/wayland/linuxdmabufv1clientbuffer.h"
fi
FETCH
in_chroot sh /tmp/effect/fetch.sh "$source_version" >&2

cd "$KX_ROOT/tmp/effect"
if grep -q PluginFactory main.cpp; then
  form=plugin
  target=screenshot
else
  form=effect
  target=kadrixscreenshot
fi

python3 "$REPO/tests/desktops/kwin-screenshot-patch.py" "$form"
# The effect and the plugin alike: a module of KWin's sources, with what the patch needs.
if [ "$form" = effect ]; then
  sources="main.cpp screenshot.cpp screenshotdbusinterface2.cpp"
  category=kwin_effect_screenshot
  metadata="configure_file(metadata.json metadata.json.stripped COPYONLY)"
else
  sources="main.cpp screenshot.cpp screenshotdbusinterface2.cpp screenshotlayer.cpp"
  category=kwin_screenshot
  metadata=""
fi
mkdir -p private
cat >CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.16)
project($target CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(ECM REQUIRED NO_MODULE)
list(APPEND CMAKE_MODULE_PATH \${ECM_MODULE_PATH})
include(ECMQtDeclareLoggingCategory)
find_package(Qt6 REQUIRED COMPONENTS Core Gui DBus Quick Widgets)
find_package(KF6 REQUIRED COMPONENTS Service I18n CoreAddons Config WindowSystem)
find_package(KWin REQUIRED)
set(sources $sources)
# Qt 6.8's versionless qt_add_dbus_adaptor loses what it adds to the list outside KWin's tree.
qt6_add_dbus_adaptor(sources org.kde.KWin.ScreenShot2.xml screenshotdbusinterface2.h KWin::ScreenShotDBusInterface2)
ecm_qt_declare_logging_category(sources HEADER screenshotlogging.h IDENTIFIER KWIN_SCREENSHOT
  CATEGORY_NAME $category DEFAULT_SEVERITY Warning)
$metadata
add_library($target MODULE \${sources})
target_include_directories($target PRIVATE \${CMAKE_CURRENT_SOURCE_DIR} \${CMAKE_CURRENT_BINARY_DIR})
# The headers of KWin's OpenGL back end that kwin-dev leaves out, after the installed ones.
target_include_directories($target AFTER PRIVATE \${CMAKE_CURRENT_SOURCE_DIR}/private)
# KWin's own copy of the code may be in the process too: nothing of ours is seen from
# outside but the plugin's entry points.
set_target_properties($target PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries($target PRIVATE KWin::kwin KF6::Service KF6::I18n Qt6::DBus)
CMAKE
cd /
in_chroot sh -c 'cd /tmp/effect && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >build.log 2>&1 &&
  nice make -C build -j2 >>build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }'
mkdir -p "$cache.new"
cp "$KX_ROOT/tmp/effect/build/$target.so" "$cache.new/"
rm -rf "$cache"
mv "$cache.new" "$cache"
echo "$cache/$target.so"
