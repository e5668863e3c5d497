#!/bin/bash
# The two commands' ground on Debian 13. In a root made as Debian's installer leaves a
# machine (tools/lib.sh's trixie-fresh: minimal system, deb822 sources without deb-src),
# tools/setup.sh installs what the builds need, the native build builds and its X11
# end-to-end tests pass. Then the Windows end-to-end tests run this machine's kadrix.exe
# under Debian 13's Wine 10 (picture, names, failure box and its text), in a prefix of their
# own (build/windows/wine10-prefix), not the host's Wine 8 one.
#
# Set-up is tried in a fresh root again only when the set-up scripts (or the fresh root)
# changed since it last passed; otherwise the root it left is used again, kept under the
# cache as the set-up's changes over the fresh root (trixie-fresh.setup).
# Usage: trixie.sh WORK
set -eu
REPO=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(realpath -m "$1")
source "$REPO/tools/lib.sh"
cleanup_traps

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
note() { echo "-- $*"; }
minutes() { echo "$(($(date +%s) - $1)) s"; }

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$REPO"
# The Windows tests run what this machine built; nothing is built for Windows in the root.
cmake --preset windows >/dev/null
nice cmake --build --preset windows >/dev/null

started=$(date +%s)
base=$(chroot_ensure trixie-fresh)
layer=$(kadrix_cache)/chroots/trixie-fresh.setup
stamp=$(cat tools/setup.sh tools/deb-src-lists.sh "$base/.kadrix-built" | sha256sum | cut -d' ' -f1)
# One caller at a time prepares the root and uses it.
exec 8>"$layer.lock"
flock 8

if [ "$(cat "$layer.stamp" 2>/dev/null)" != "$stamp" ]; then
    note "tools/setup.sh in a fresh Debian 13 root"
    rm -f "$layer.stamp"
    chroot_session "$base"
    chroot_bind "$REPO"
    # Packages fetched once: the release's shared cache stands in for the root's own, and
    # other users of it wait (tools/lib.sh, chroot_apt).
    exec 7>"$(kadrix_cache)/apt/trixie.lock"
    flock 7
    chroot_bind "$(kadrix_cache)/apt/trixie" /var/cache/apt/archives
    [ -f "$KX_ROOT/etc/apt/sources.list.d/debian.sources" ] && [ ! -e "$KX_ROOT/etc/apt/sources.list" ] ||
        fail "the fresh root's sources are not in the deb822 layout alone"
    if ! in_chroot sh -c 'cd "$1" && tools/setup.sh' sh "$REPO" >"$WORK/setup.log" 2>&1; then
        # The archive this machine reaches is a partial copy of Debian's: it lacks some
        # files of trixie's source packages (libjpeg-turbo_2.1.5-4.dsc among them), which a
        # real mirror holds. A 404 for the source package that proves the lists, after the
        # packages and the lists themselves went in, is that gap; this root builds no Windows
        # program, so the Linux-only set-up goes on. Any other failure is set-up's.
        missing=$(sed -n 's|^E: Failed to fetch \(http[^ ]*/libjpeg-turbo_[^ ]*\)  404 .*|\1|p' "$WORK/setup.log" | head -n 1)
        if [ -z "$missing" ] || ! grep -q '^setup.sh: cannot get Debian.s libjpeg-turbo source package' "$WORK/setup.log"; then
            tail -n 40 "$WORK/setup.log" >&2
            fail "tools/setup.sh failed on Debian 13 (whole log: $WORK/setup.log)"
        fi
        note "NOTE: the archive here lacks $missing (404): set-up's libjpeg-turbo step cannot pass on this machine; going on Linux-only"
        in_chroot env KADRIX_SETUP_LINUX_ONLY=1 sh -c 'cd "$1" && tools/setup.sh' sh "$REPO" >>"$WORK/setup.log" 2>&1 ||
            { tail -n 40 "$WORK/setup.log" >&2; fail "tools/setup.sh (Linux only) failed on Debian 13 (whole log: $WORK/setup.log)"; }
    fi
    # Once set up, a second run has nothing to do and passes.
    in_chroot env KADRIX_SETUP_LINUX_ONLY=1 sh -c 'cd "$1" && tools/setup.sh' sh "$REPO" >>"$WORK/setup.log" 2>&1 ||
        { tail -n 40 "$WORK/setup.log" >&2; fail "tools/setup.sh failed when run again on Debian 13"; }
    grep -q '^Types: deb-src' "$KX_ROOT/etc/apt/sources.list.d/kadrix-src.sources" ||
        fail "set-up made no source list from the deb822 sources"
    chroot_keep_changes "$layer"
    exec 7>&-
    echo "$stamp" >"$layer.stamp"
    note "set-up passed ($(minutes "$started"))"
else
    note "set-up passed earlier with these scripts: its root is used again"
fi

chroot_session "$layer:$base"
chroot_bind "$REPO"
# The Windows tree's test files were written by the host's CMake and name its modules
# (GoogleTest's discovery script) by their path; Debian 13's ctest reads them there.
host_cmake_share=$(cmake --system-information 2>/dev/null | sed -n 's/^CMAKE_ROOT "\(.*\)"$/\1/p')
[ -d "$host_cmake_share" ] || host_cmake_share=$(echo /usr/share/cmake-[0-9]*)
chroot_bind "$host_cmake_share"
note "Debian $(cat "$KX_ROOT/etc/debian_version"), $(in_chroot wine --version 2>/dev/null), $(in_chroot cmake --version | head -n 1)"

# The native build in a folder of its own: the host's build/native is the host compiler's.
step=$(date +%s)
in_chroot sh -c 'cd "$1" && cmake --preset native -B build/trixie-native >/dev/null &&
    nice cmake --build build/trixie-native' sh "$REPO" >"$WORK/build.log" 2>&1 ||
    { tail -n 40 "$WORK/build.log" >&2; fail "the native build failed on Debian 13 (whole log: $WORK/build.log)"; }
note "native build ($(minutes "$step"))"

step=$(date +%s)
in_chroot sh -c 'cd "$1" && ctest --test-dir build/trixie-native -R "^x11\\." -j2 --output-on-failure' sh "$REPO" ||
    fail "X11 tests failed on Debian 13"
note "X11 tests ($(minutes "$step"))"

# The program's checks only: the stand-in's fault checks (checks_catch_*) prove the
# scripts, which the Wine 8 run already does, and would more than double the time. The
# kill table, the display-less run and the scaled display keep prefixes of their own in the
# Windows build tree, which the host's Wine 8 uses too: Wine 10 would upgrade them under it.
# Wine 10 has ended capture runs with an X error of its own (BadWindow on X_UnmapWindow)
# after the picture was saved: on a prefix it had just made, and then, in two later runs of
# this script, in 3 of 4 tries of the first test while a second test ran beside it on
# another X display in the same prefix. The tests run one at a time, and a test that fails
# is tried up to twice more; CTest says so in its output.
step=$(date +%s)
in_chroot env KADRIX_WINEPREFIX="$REPO/build/windows/wine10-prefix" \
    sh -c 'cd "$1" && ctest --test-dir build/windows -L e2e -E "^e2e\.(checks_catch_|killed_runs|no_display|scaled_display)" \
        --repeat until-pass:3 -j1 --output-on-failure' sh "$REPO" ||
    fail "Windows end-to-end tests failed under Wine 10"
note "Windows end-to-end tests under Wine 10 ($(minutes "$step"))"
note "ok ($(minutes "$started") in all)"
