#!/bin/sh
# KWin's screenshot effect for a KWin that composites with QPainter, for the Plasma test
# (tests/desktops/plasma.sh) on machines with no DRM device. KWin's own effect works only
# with OpenGL: its support check refuses QPainter (so KWin 6.3 does not even register
# org.kde.KWin.ScreenShot2), and it reads a screen back through OpenGL. Built here, out of
# tree, from the upstream sources of the root's own kwin (Debian's source package), with two
# changes and nothing else: the support check admits QPainter, and a screen is copied from
# the QPainter render target's image. The D-Bus interface, its permission check through
# desktop entries, the pipe and the metadata are KWin's own. It is loaded as a plugin effect
# of its own name (kadrixscreenshot), the built-in one staying unloaded for want of OpenGL.
#
# Built once per machine and KWin version: the plugin is kept at
# $KADRIX_CACHE/kwin-screenshot-qpainter/<kwin version>/kadrixscreenshot.so.
# Prints its path.
# Usage: kwin-effect.sh ROOT   (the root of chroot_ensure, with kwin-dev and the build tools)
set -eu
REPO=$(cd "$(dirname "$0")/../.." && pwd)
. "$REPO/tools/lib.sh"
cleanup_traps
BASE=$1

version=$(chroot "$BASE" dpkg-query -W -f='${Version}' kwin-wayland)
cache=$(kadrix_cache)/kwin-screenshot-qpainter/$(printf '%s' "$version" | tr ':~+' '___')
plugin=$cache/kadrixscreenshot.so
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ -f "$plugin" ]; then
  echo "$plugin"
  exit 0
fi

chroot_session "$BASE"
mkdir -p "$KX_ROOT/tmp/effect"
# apt fetches as its own user.
chmod 1777 "$KX_ROOT/tmp/effect"
# Only the upstream tarball is needed, fetched by apt's own downloader and checked against
# the source index's hash.
cat >"$KX_ROOT/tmp/effect/fetch.sh" <<'FETCH'
set -eu
cd /tmp/effect
line=$(apt-get source --print-uris -qq "kwin=$1" | grep "[.]orig[.]tar[.][a-z0-9]*' ")
uri=$(echo "$line" | cut -d"'" -f2)
file=$(echo "$line" | cut -d" " -f2)
hash=$(echo "$line" | cut -d" " -f4)
/usr/lib/apt/apt-helper -qq download-file "$uri" "$file" "$hash" >/dev/null
tar xf "$file" --strip-components=4 --wildcards "*/src/plugins/screenshot/*"
FETCH
in_chroot sh /tmp/effect/fetch.sh "$version" >&2

cd "$KX_ROOT/tmp/effect"
python3 - <<'PY'
import re

def change(path, old, new):
    text = open(path).read()
    if text.count(old) != 1:
        raise SystemExit(f"kwin-effect.sh: {path} has no single '{old.strip()[:60]}' to change")
    open(path, "w").write(text.replace(old, new))

# The support check admits QPainter compositing.
change("screenshot.cpp", "    return effects->isOpenGLCompositing();\n",
       "    return effects->isOpenGLCompositing() || effects->compositingType() == QPainterCompositing;\n")
# A screen (or area) from QPainter's render target: its image, in the output's pixels, in
# the format the OpenGL path gives (ARGB32).
change("screenshot.cpp",
       "        convertFromGLImage(image, nativeSize.width(), nativeSize.height(), renderTarget.transform());\n    }\n\n"
       "    image.setDevicePixelRatio(devicePixelRatio);\n",
       "        convertFromGLImage(image, nativeSize.width(), nativeSize.height(), renderTarget.transform());\n"
       "    } else if (const QImage *source = renderTarget.image()) {\n"
       "        image = source->copy(viewport.mapToRenderTarget(geometry)).convertToFormat(QImage::Format_ARGB32);\n"
       "    }\n\n    image.setDevicePixelRatio(devicePixelRatio);\n")
PY
cat >CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(kadrixscreenshot CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(ECM REQUIRED NO_MODULE)
list(APPEND CMAKE_MODULE_PATH ${ECM_MODULE_PATH})
include(ECMQtDeclareLoggingCategory)
find_package(Qt6 REQUIRED COMPONENTS Core Gui DBus Quick Widgets)
find_package(KF6 REQUIRED COMPONENTS Service I18n CoreAddons Config WindowSystem)
find_package(KWin REQUIRED)
set(sources main.cpp screenshot.cpp screenshotdbusinterface2.cpp)
# Qt 6.8's versionless qt_add_dbus_adaptor loses what it adds to the list outside KWin's tree.
qt6_add_dbus_adaptor(sources org.kde.KWin.ScreenShot2.xml screenshotdbusinterface2.h KWin::ScreenShotDBusInterface2)
ecm_qt_declare_logging_category(sources HEADER screenshotlogging.h IDENTIFIER KWIN_SCREENSHOT
  CATEGORY_NAME kwin_effect_screenshot DEFAULT_SEVERITY Warning)
configure_file(metadata.json metadata.json.stripped COPYONLY)
add_library(kadrixscreenshot MODULE ${sources})
target_include_directories(kadrixscreenshot PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
# KWin's own copy of the effect may be in the process too: nothing of ours is seen from
# outside but the plugin's entry points.
set_target_properties(kadrixscreenshot PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(kadrixscreenshot PRIVATE KWin::kwin KF6::Service KF6::I18n Qt6::DBus)
CMAKE
cd /
in_chroot sh -c 'cd /tmp/effect && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >build.log 2>&1 &&
  nice make -C build -j2 >>build.log 2>&1 || { tail -n 40 build.log >&2; exit 1; }'
mkdir -p "$cache.new"
cp "$KX_ROOT/tmp/effect/build/kadrixscreenshot.so" "$cache.new/"
rm -rf "$cache"
mv "$cache.new" "$cache"
echo "$plugin"
