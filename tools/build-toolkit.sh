#!/bin/sh
# Builds FLTK 1.4 with both of its back-ends, Wayland and X11 (FLTK chooses at run time:
# Wayland where a compositor answers, else X11), as a static libfltk.a, into PREFIX.
# Debian's FLTK 1.4 packages are built for X11 alone and Debian 12 has none, so FLTK comes
# from its source package (unstable's, the newest). Its libdecor, which draws the title bar
# where the compositor leaves that to the client (GNOME), is FLTK's own copy, with its cairo
# plugin built in.
#
#   system:   FLTK alone, against the machine's development packages (cairo, pango,
#             xkbcommon), which the program then links as shared libraries. The everyday
#             builds and the tests on a Debian 12 or 13 machine.
#   static:   also the static libraries that FLTK's Wayland side needs and Debian ships only
#             shared (harfbuzz without graphite2, xkbcommon, pango), from Debian 12's source
#             packages, built with meson. For the Linux archive's Debian 11 build root
#             (tools/build-linux-release.sh), whose static cairo, glib, fribidi and pixman
#             they build against.
# WAYLAND is the static wayland install of tools/build-wayland-static.sh (libwayland-client
# and -cursor, the scanner), which the program links in either mode.
#
# FLTK's Wayland side tells a window of its focus when the keyboard enters it, and of its
# activation (xdg-toplevel's activated state) on Weston alone; here it tells of the
# activation on every compositor, also where no keyboard is attached. And where a
# compositor has no seat (headless weston), FLTK 1.4.4 walks a list of the seat's it never
# made (a crash as the display opens); here the list is made with the seat's state, wherever
# that is made first.
#
# With HOST (a GNU triplet such as aarch64-linux-gnu) everything is cross-built for that
# target. A finished install is reused. Sources come through an apt state of our own in the
# work folder (tools/debian-source.sh), so the system's apt configuration is left as it is.
# Usage: build-toolkit.sh system|static PREFIX WAYLAND [HOST]
set -eu
MODE=$1
PREFIX=$(realpath -m "$2")
WAYLAND=$(realpath -m "$3")
HOST=${4:-}
case $MODE in
  system | static) ;;
  *) echo "build-toolkit.sh: no such mode: $MODE (system or static)" >&2; exit 2 ;;
esac
SOURCES=$(cd "$(dirname "$0")/.." && pwd)
# An install made by another version of this script is made again.
STAMP=$(sha256sum "$0" | cut -d' ' -f1)
[ -f "$PREFIX/lib/libfltk.a" ] && [ "$(cat "$PREFIX/built-by" 2>/dev/null)" = "$STAMP" ] && exit 0

. "$(dirname "$0")/build-folders.sh"
mkdir -p "$STAGE/lib/pkgconfig" "$STAGE/include"

# Each step's output is shown only when it fails.
step() {
  log=$WORK/step.log
  "$@" >"$log" 2>&1 || { echo "build-toolkit.sh: failed: $*" >&2; tail -n 40 "$log" >&2; exit 1; }
}

# Fetches the source package PACKAGE of Debian's SUITE and unpacks its upstream tarball in
# the work folder; prints the folder it made.
source_of() {
  files=$("$SOURCES/tools/debian-source.sh" "$WORK" "$1" "$2") || return 1
  tarball=$(find "$files" -maxdepth 1 -name "${2}_*.orig.tar.*" ! -name '*.asc' | head -n 1)
  top=$(tar tf "$tarball" | head -n 1 | cut -d/ -f1)
  tar xf "$tarball"
  echo "$WORK/$top"
}

if [ -n "$HOST" ]; then
  PKG_CONFIG_LIBDIR=/usr/lib/$HOST/pkgconfig:/usr/share/pkgconfig
  export PKG_CONFIG_LIBDIR
  cat >cross.ini <<EOF
[binaries]
c = '$HOST-gcc'
cpp = '$HOST-g++'
ar = '$HOST-ar'
strip = '$HOST-strip'
pkgconfig = 'pkg-config'

[host_machine]
system = 'linux'
cpu_family = '${HOST%%-*}'
cpu = '${HOST%%-*}'
endian = 'little'
EOF
fi
PKG_CONFIG_PATH=$STAGE/lib/pkgconfig:$WAYLAND/lib/pkgconfig
export PKG_CONFIG_PATH

meson_library() {
  src=$1
  shift
  # shellcheck disable=SC2086 # one word an option
  step meson setup "build-${src##*/}" "$src" ${HOST:+--cross-file=cross.ini} --prefix="$STAGE" --libdir=lib \
    --buildtype=release --default-library=static "$@"
  step meson install -C "build-${src##*/}"
}

if [ "$MODE" = static ]; then
  # harfbuzz: Debian 11's static one needs graphite2, of which Debian has no static library.
  src=$(source_of bookworm harfbuzz)
  sed -i "/subdir('util')/d" "$src/meson.build"
  meson_library "$src" -Dglib=enabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled -Dicu=disabled \
    -Dgraphite=disabled -Dgraphite2=disabled -Dfreetype=enabled -Dtests=disabled -Dintrospection=disabled \
    -Ddocs=disabled -Dbenchmark=disabled

  # xkbcommon, the library alone (its tools and tests are executables of the same build).
  # Keymaps come from the compositor as text; the system's own XKB data and locales are
  # where Debian keeps them.
  src=$(source_of bookworm libxkbcommon)
  # shellcheck disable=SC2086 # one word an option
  step meson setup build-xkbcommon "$src" ${HOST:+--cross-file=cross.ini} --prefix="$STAGE" --libdir=lib \
    --buildtype=release --default-library=static -Denable-tools=false -Denable-x11=false -Denable-docs=false \
    -Denable-wayland=false -Denable-xkbregistry=false -Dxkb-config-root=/usr/share/X11/xkb \
    -Dxkb-config-extra-path=/etc/xkb -Dx-locale-root=/usr/share/X11/locale
  step ninja -C build-xkbcommon libxkbcommon.a
  cp build-xkbcommon/libxkbcommon.a "$STAGE/lib/"
  mkdir -p "$STAGE/include/xkbcommon"
  cp "$src"/include/xkbcommon/*.h "$STAGE/include/xkbcommon/"
  version=$(sed -n "s/^ *version: '\([0-9.]*\)'.*/\1/p" "$src/meson.build" | head -n 1)
  printf 'prefix=%s\nNames: xkbcommon\nName: xkbcommon\nDescription: XKB API common to servers and clients\nVersion: %s\nCflags: -I%s/include\nLibs: -L%s/lib -lxkbcommon\n' \
    "$STAGE" "$version" "$STAGE" "$STAGE" | sed '/^Names/d' >"$STAGE/lib/pkgconfig/xkbcommon.pc"

  # pango with cairo, fontconfig, freetype and Xft (FLTK's X11 side draws its text through
  # pangoxft); its programs, tests and examples left out.
  src=$(source_of bookworm pango1.0)
  sed -i "/subdir('utils')/d; /subdir('examples')/d; /subdir('tests')/d; /subdir('tools')/d" "$src/meson.build"
  meson_library "$src" -Dintrospection=disabled -Dinstall-tests=false -Dgtk_doc=false -Dlibthai=disabled \
    -Dxft=enabled -Dsysprof=disabled -Dcairo=enabled -Dfreetype=enabled -Dfontconfig=enabled
fi

# FLTK: the library alone (no FLUID, no OpenGL, no tests), its Wayland side's libdecor its
# own; no D-Bus (which only asks for the cursor theme) and no GTK plugin to load.
src=$(source_of sid fltk1.4)
driver=$src/src/drivers/Wayland/Fl_Wayland_Window_Driver.cxx
weston='if (Fl_Wayland_Screen_Driver::compositor == Fl_Wayland_Screen_Driver::WESTON) {'
[ "$(grep -cF "$weston" "$driver")" = 1 ] ||
  { echo "build-toolkit.sh: FLTK's activation on Weston is not where it was ($driver)" >&2; exit 1; }
sed -i "s|$weston|if (true) { // every compositor's activation|" "$driver"
screen=$src/src/drivers/Wayland/Fl_Wayland_Screen_Driver.cxx
perl -0pi -e 's/(wl_data_device_manager_interface\.name\) == 0\) \{\n    if \(!scr_driver->seat\) scr_driver->seat =\n\s+\(struct Fl_Wayland_Screen_Driver::seat\*\)calloc\(1,\n\s+sizeof\(struct Fl_Wayland_Screen_Driver::seat\)\);\n)/$1    if (!scr_driver->seat->wl_seat) wl_list_init(&scr_driver->seat->pointer_outputs);\n/;
  s/(\} else if \(strcmp\(interface, "gtk_shell1"\) == 0\) \{\n)/$1    if (!scr_driver->seat) {\n      scr_driver->seat = (struct Fl_Wayland_Screen_Driver::seat*)calloc(1, sizeof(struct Fl_Wayland_Screen_Driver::seat));\n      wl_list_init(&scr_driver->seat->pointer_outputs);\n    }\n/' "$screen"
[ "$(grep -c 'wl_list_init(&scr_driver->seat->pointer_outputs)' "$screen")" = 3 ] ||
  { echo "build-toolkit.sh: FLTK's seat is not made where it was ($screen)" >&2; exit 1; }
set -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$STAGE" -DCMAKE_INSTALL_LIBDIR=lib \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DFLTK_BUILD_SHARED_LIBS=OFF \
  -DFLTK_BACKEND_WAYLAND=ON -DFLTK_BACKEND_X11=ON -DFLTK_USE_SYSTEM_LIBDECOR=OFF -DFLTK_USE_LIBDECOR_GTK=OFF \
  -DFLTK_USE_DBUS=OFF -DFLTK_BUILD_GL=OFF -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF \
  -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF -DFLTK_BUILD_FORMS=OFF -DFLTK_BUILD_HTML_DOCS=OFF \
  -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_OPTION_SVG=OFF -DFLTK_OPTION_PRINT_SUPPORT=OFF \
  -DFLTK_USE_SYSTEM_LIBPNG=ON -DFLTK_USE_SYSTEM_LIBJPEG=ON -DFLTK_USE_SYSTEM_ZLIB=ON
[ -z "$HOST" ] || set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$SOURCES/cmake/$HOST.cmake"
# The protocols' code from the scanner of the wayland library that is linked.
PATH=$WAYLAND/bin:$PATH
step cmake -S "$src" -B build-fltk -G Ninja "$@"
step cmake --build build-fltk --target fltk
mkdir -p "$STAGE/include/FL"
cp "$src"/FL/*.[Hh] "$STAGE/include/FL/"
cp build-fltk/FL/fl_config.h "$STAGE/include/FL/"
cp build-fltk/lib/libfltk.a "$STAGE/lib/"

echo "$STAMP" >"$STAGE/built-by"
# The package files name the install's place.
for pc in "$STAGE"/lib/pkgconfig/*.pc; do
  [ ! -f "$pc" ] || sed -i "s|$STAGE|$PREFIX|g" "$pc"
done
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
