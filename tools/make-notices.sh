#!/bin/sh
# Writes THIRD-PARTY-NOTICES.md from the Debian copyright files of the libraries linked
# into kadrix and kadrix.exe, each quoted whole, so that no licence text is retyped.
# Run it on the build machine after tools/setup.sh when a linked library changes:
#
#     tools/make-notices.sh > THIRD-PARTY-NOTICES.md
set -eu

# package directory under /usr/share/doc | what of it goes into which binary
LIBRARIES="
libjpeg62-turbo|libjpeg-turbo (JPEG encoder): kadrix and kadrix.exe
libfltk1.3|FLTK 1.3 (window and message box): kadrix
libwayland-client0|libwayland-client (Wayland connection): kadrix
libffi8|libffi (used by libwayland-client): kadrix
libx11-6|libX11: kadrix
libxcb1|libxcb: kadrix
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
is at https://www.fltk.org/ and in Debian's source package `fltk1.3`.

Each section quotes, whole and unchanged, the copyright file that Debian ships for the
library in `/usr/share/doc/<package>/copyright`: the copyright lines and licence texts of
the library as built here.

HEAD

printf '%s\n' "$LIBRARIES" | while IFS='|' read -r package what; do
  [ -n "$package" ] || continue
  file=/usr/share/doc/$package/copyright
  [ -f "$file" ] || { echo "make-notices.sh: $file is missing; run tools/setup.sh" >&2; exit 1; }
  printf '## %s\n\nFrom `%s` (Debian package `%s`).\n\n````text\n' "$what" "$file" "$package"
  cat "$file"
  printf '````\n\n'
done

# FLTK's licence is the LGPL version 2 with its exceptions; Debian's file points to the
# text instead of quoting it.
printf '## GNU Library General Public License, version 2 (FLTK'"'"'s licence)\n\nFrom `/usr/share/common-licenses/LGPL-2`.\n\n````text\n'
cat /usr/share/common-licenses/LGPL-2
printf '````\n'
