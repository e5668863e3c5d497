#!/bin/sh
# Writes THIRD-PARTY-NOTICES.md from the Debian copyright files of the libraries linked
# into kadrix and kadrix.exe, each quoted whole, so that no licence text is retyped.
# Run it on the build machine after tools/setup.sh when a linked library changes:
#
#     tools/make-notices.sh > THIRD-PARTY-NOTICES.md
set -eu

# package directory under /usr/share/doc (or source:PACKAGE/SUITE, the copyright file of
# Debian's source package, for a library no package of this machine carries) | what of it
# goes into which binary
LIBRARIES="
libjpeg62-turbo|libjpeg-turbo (JPEG encoder): kadrix and kadrix.exe
source:fltk1.4/sid|FLTK 1.4, with its copy of libdecor (window and message box): kadrix
libwayland-client0|libwayland-client and libwayland-cursor (Wayland connection, the pointer over the window): kadrix
libffi8|libffi (used by libwayland-client and GLib): kadrix
libxkbcommon0|xkbcommon (the keyboard on Wayland): kadrix
libpango-1.0-0|Pango (the text of the window and the box): kadrix
libharfbuzz0b|HarfBuzz (used by Pango): kadrix
libfribidi0|FriBidi (used by Pango): kadrix
libcairo2|cairo (the drawing of the window and the box): kadrix
libpixman-1-0|pixman (used by cairo): kadrix
libglib2.0-0|GLib (used by Pango): kadrix
libpcre3|PCRE (used by GLib): kadrix
libx11-6|libX11: kadrix
libxcb1|libxcb (with its render and shm parts, used by cairo): kadrix
libxau6|libXau: kadrix
libxdmcp6|libXdmcp: kadrix
libxext6|libXext (MIT-SHM): kadrix
libxrandr2|libXrandr: kadrix
libxrender1|libXrender: kadrix
libxft2|libXft: kadrix
libxcursor1|libXcursor: kadrix
libxfixes3|libXfixes: kadrix
libxinerama1|libXinerama: kadrix
libfontconfig1|fontconfig: kadrix
libfreetype6|FreeType (FreeType License, FTL): kadrix
libpng16-16|libpng (the desktop portal's pictures, and FreeType): kadrix
zlib1g|zlib (used by libpng and FreeType): kadrix
libexpat1|Expat (used by fontconfig): kadrix
libbrotli1|Brotli (used by FreeType): kadrix
libbsd0|libbsd (used by libXdmcp): kadrix
libmd0|libmd (used by libbsd): kadrix
gcc-12-base|libgcc and libstdc++ (GCC Runtime Library Exception): kadrix
mingw-w64-common|mingw-w64 runtime and winpthreads: kadrix.exe
gcc-mingw-w64-base|libgcc and libstdc++ of the mingw-w64 cross compiler (GCC Runtime Library Exception): kadrix.exe
"

cat <<'HEAD'
# Third-party notices

Kadrix itself is under the MIT licence (see `LICENSE`). Its executables carry the libraries
below, linked in statically: `kadrix` (Linux) links everything but the C library in,
`kadrix.exe` (Windows) carries libjpeg-turbo and the mingw-w64 and GCC run-times.

This software is based in part on the work of the Independent JPEG Group.

FLTK is distributed under the GNU Library General Public License version 2 with the FLTK
exception that allows static linking (quoted below with the FLTK licence); FLTK's source
is at https://www.fltk.org/ and in Debian's source package `fltk1.4`.

Pango, GLib, FriBidi and cairo are under the GNU Lesser General Public License version 2.1
or later (cairo also under the Mozilla Public License 1.1; Pango under the GNU Library
General Public License version 2 or later), quoted below. Kadrix's own source, with the
scripts that build these libraries from Debian's source packages and link them in
(tools/build-toolkit.sh, tools/build-linux-release.sh), is published with the program, so
that kadrix can be linked again with other versions of them.

Each section quotes, whole and unchanged, the copyright file that Debian ships for the
library in `/usr/share/doc/<package>/copyright`: the copyright lines and licence texts of
the library as built here.

HEAD

# The copyright file of Debian's source package PACKAGE of SUITE, through an apt state of
# our own (the system's apt configuration is left as it is), into WORK/copyright.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source_copyright() {
  files=$("$(dirname "$0")/debian-source.sh" "$WORK" "$2" "$1") || return 1
  tar xf "$(find "$files" -name '*.debian.tar.*' | head -n 1)" -C "$WORK" debian/copyright
  mv "$WORK/debian/copyright" "$WORK/copyright"
}

printf '%s\n' "$LIBRARIES" | while IFS='|' read -r package what; do
  [ -n "$package" ] || continue
  case $package in
    source:*)
      name=${package#source:}
      source_copyright "${name%/*}" "${name#*/}" ||
        { echo "make-notices.sh: cannot get the copyright file of Debian's ${name%/*} source package" >&2; exit 1; }
      file=$WORK/copyright
      printf '## %s\n\nFrom `debian/copyright` of Debian'"'"'s source package `%s`.\n\n````text\n' "$what" "${name%/*}"
      ;;
    *)
      file=/usr/share/doc/$package/copyright
      [ -f "$file" ] || { echo "make-notices.sh: $file is missing; run tools/setup.sh" >&2; exit 1; }
      printf '## %s\n\nFrom `%s` (Debian package `%s`).\n\n````text\n' "$what" "$file" "$package"
      ;;
  esac
  cat "$file"
  printf '````\n\n'
done

# FLTK's licence is the LGPL version 2 with its exceptions; Debian's file points to the
# text instead of quoting it.
printf '## GNU Library General Public License, version 2 (FLTK'"'"'s and Pango'"'"'s licence)\n\nFrom `/usr/share/common-licenses/LGPL-2`.\n\n````text\n'
cat /usr/share/common-licenses/LGPL-2
printf '````\n\n'
# GLib's, FriBidi's and cairo's copyright files, too, point to the text.
printf '## GNU Lesser General Public License, version 2.1 (GLib'"'"'s, FriBidi'"'"'s and cairo'"'"'s licence)\n\nFrom `/usr/share/common-licenses/LGPL-2.1`.\n\n````text\n'
cat /usr/share/common-licenses/LGPL-2.1
printf '````\n'
