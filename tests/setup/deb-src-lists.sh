#!/bin/sh
# tools/deb-src-lists.sh on copies of the two apt layouts a Debian 12 machine may have: its
# exact output, and apt's own reading of the folder once the output is in place (offline:
# apt-get --print-uris update only lists what it would fetch). Then a folder with no Debian
# archive entry, which must fail naming the files it read.
# Usage: deb-src-lists.sh CONVERSION WORK
set -eu
export LC_ALL=C
CONVERSION=$1 WORK=$2
FIXTURES=$(cd "$(dirname "$0")/fixtures" && pwd)
OS_RELEASE=$FIXTURES/os-release

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$WORK"
mkdir -p "$WORK"

# The source indexes apt would fetch for the folder APT, without compression suffix, sorted.
apt_sources() {
  apt=$1 state=$2
  mkdir -p "$state/lists/partial" "$state/cache"
  list=/dev/null
  [ -f "$apt/sources.list" ] && list=$apt/sources.list
  apt-get -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
    -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Debug::NoLocking=1 \
    --print-uris update >"$state/uris" 2>"$state/apt.err" || {
    fail "apt rejects $apt: $(cat "$state/apt.err")"
    return
  }
  if grep -q '^[WE]:' "$state/apt.err"; then fail "apt warns about $apt: $(cat "$state/apt.err")"; fi
  sed -n "s|^'\([^']*/source/Sources\)[.a-z0-9]*' .*|\1|p" "$state/uris" | sort
}

# LAYOUT: fixtures/LAYOUT/apt is the folder, expected.sources the output and expected-indexes
# the source indexes apt fetches afterwards (those of the entries that had a deb-src already
# and those added).
for layout in deb822 one-line; do
  dir=$WORK/$layout
  cp -R "$FIXTURES/$layout/apt" "$dir"
  if ! sh "$CONVERSION" "$dir" "$OS_RELEASE" >"$WORK/$layout.out" 2>"$WORK/$layout.err"; then
    fail "$layout: the conversion failed: $(cat "$WORK/$layout.err")"
    continue
  fi
  diff -u "$FIXTURES/$layout/expected.sources" "$WORK/$layout.out" || fail "$layout: output differs from expected.sources"

  cp "$WORK/$layout.out" "$dir/sources.list.d/kadrix-src.sources"
  apt_sources "$dir" "$WORK/$layout.state" >"$WORK/$layout.indexes"
  diff -u "$FIXTURES/$layout/expected-indexes" "$WORK/$layout.indexes" ||
    fail "$layout: apt fetches other source indexes than expected-indexes"

  # Its own earlier output is no input: the next run writes the same.
  sh "$CONVERSION" "$dir" "$OS_RELEASE" >"$WORK/$layout.again" 2>&1 &&
    cmp -s "$WORK/$layout.out" "$WORK/$layout.again" || fail "$layout: a second run over its own output differs"
done

status=0
sh "$CONVERSION" "$FIXTURES/no-archive/apt" "$OS_RELEASE" >"$WORK/no-archive.out" 2>"$WORK/no-archive.err" || status=$?
[ "$status" -ne 0 ] || fail "no-archive: the conversion succeeded"
[ ! -s "$WORK/no-archive.out" ] || fail "no-archive: printed a list: $(cat "$WORK/no-archive.out")"
for f in sources.list sources.list.d/google-cloud-sdk.list; do
  grep -qF "$FIXTURES/no-archive/apt/$f" "$WORK/no-archive.err" || fail "no-archive: the message does not name $f: $(cat "$WORK/no-archive.err")"
done

[ "$failed" -eq 0 ] && echo "deb-src lists: all good"
exit "$failed"
