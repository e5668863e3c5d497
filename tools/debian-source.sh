#!/bin/sh
# Fetches Debian's source package PACKAGE of SUITE (bookworm, trixie, sid, ...) without
# unpacking it, through an apt state of our own under WORK/apt: the system's apt
# configuration is left as it is, and the suite need not be one the system uses. Prints the
# folder that holds the package's files (the .dsc, the upstream tarball *.orig.tar.*, the
# Debian tarball *.debian.tar.*).
#
# The archive is the Debian one that the system's apt already takes packages from. Calls
# with the same WORK share one state; a suite it has no lists of yet is added to it.
# Usage: debian-source.sh WORK SUITE PACKAGE
set -eu
[ $# -eq 3 ] || { echo "usage: debian-source.sh WORK SUITE PACKAGE" >&2; exit 2; }
WORK=$1 SUITE=$2 PACKAGE=$3
apt_dir=$WORK/apt

set -- -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts" \
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=1 \
  -o APT::Sandbox::User="$(id -un)" -o Acquire::Check-Valid-Until=false
# (Debian unstable's Release file may look expired to this machine's clock.)

if ! grep -qs " $SUITE main\$" "$apt_dir/sources.list"; then
  archive=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN)' 2>/dev/null | awk '$2 == "Debian" { print $1; exit }')
  [ -n "$archive" ] || { echo "debian-source.sh: apt names no Debian archive to take sources from" >&2; exit 1; }
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/source"
  touch "$apt_dir/sources.list"
  cp "$apt_dir/sources.list" "$apt_dir/sources.list.old"
  echo "deb-src $archive $SUITE main" >>"$apt_dir/sources.list"
  if ! apt-get "$@" -qq update >/dev/null; then
    mv "$apt_dir/sources.list.old" "$apt_dir/sources.list"
    echo "debian-source.sh: cannot read the source lists of Debian's $SUITE" >&2
    exit 1
  fi
  rm -f "$apt_dir/sources.list.old"
fi

folder=$apt_dir/source/$PACKAGE-$SUITE
rm -rf "$folder"
mkdir -p "$folder"
chmod 777 "$folder" 2>/dev/null || true
(cd "$folder" && apt-get "$@" -qq source --download-only "$PACKAGE/$SUITE" >/dev/null 2>&1) ||
  { echo "debian-source.sh: cannot get Debian's $PACKAGE source package ($SUITE)" >&2; exit 1; }
echo "$folder"
