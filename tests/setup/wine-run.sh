#!/bin/sh
# tools/wine-run.sh.in making its prefix, with stand-ins for wineboot, wineserver and wine
# on PATH: a failed wineboot or wineserver leaves no ready mark and says why, the next run
# starts over from a clean prefix, a made prefix is not made again, and a prefix that is not
# the script's own is never removed.
# Usage: wine-run.sh WINE_RUN_TEMPLATE WORK
set -eu
export LC_ALL=C
WINE_RUN=$1 WORK=$2

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

rm -rf "$WORK"
mkdir -p "$WORK/bin"
LOG=$WORK/calls
export LOG WORK

# wineboot fails while WORK/boot-fails exists, wineserver while WORK/server-fails does.
cat >"$WORK/bin/wineboot" <<'EOF'
#!/bin/sh
echo "wineboot $*" >>"$LOG"
[ -e "$WINEPREFIX/leftover" ] && echo "wineboot saw a leftover" >>"$LOG"
if [ -e "$WORK/boot-fails" ]; then
  : >"$WINEPREFIX/leftover"
  echo "err:module:load_dll kernel32.dll not found" >&2
  exit 3
fi
mkdir -p "$WINEPREFIX/drive_c"
EOF
cat >"$WORK/bin/wineserver" <<'EOF'
#!/bin/sh
echo "wineserver $*" >>"$LOG"
if [ -e "$WORK/server-fails" ]; then echo "wineserver: cannot wait on the server" >&2; exit 2; fi
EOF
cat >"$WORK/bin/wine" <<'EOF'
#!/bin/sh
echo "wine $*" >>"$LOG"
exit 7
EOF
chmod +x "$WORK/bin/wineboot" "$WORK/bin/wineserver" "$WORK/bin/wine"
PATH=$WORK/bin:$PATH

# Runs the script with the prefix PREFIX; sets rc, and the calls it made in calls.
run() {
  : >"$LOG"
  rc=0
  KADRIX_WINEPREFIX=$1 sh "$WINE_RUN" prog.exe arg >"$WORK/out" 2>"$WORK/err" || rc=$?
  calls=$(cat "$LOG")
}

P=$WORK/prefix

# A failing wineboot: its words and the prefix in the message, no mark, no program run.
: >"$WORK/boot-fails"
run "$P"
[ "$rc" -ne 0 ] || fail "wineboot failed, yet the script exited 0"
grep -q "kernel32.dll not found" "$WORK/err" || fail "the message lacks wineboot's output: $(cat "$WORK/err")"
grep -qF "$P" "$WORK/err" || fail "the message does not name the prefix: $(cat "$WORK/err")"
[ ! -e "$P/.kadrix-ready" ] || fail "the prefix is marked ready after wineboot failed"
case $calls in *"wine prog.exe"*) fail "the program ran without a prefix" ;; esac

# A failing wineserver -w: the same.
rm "$WORK/boot-fails"
: >"$WORK/server-fails"
run "$P"
[ "$rc" -ne 0 ] || fail "wineserver -w failed, yet the script exited 0"
grep -q "cannot wait on the server" "$WORK/err" || fail "the message lacks wineserver's output: $(cat "$WORK/err")"
[ ! -e "$P/.kadrix-ready" ] || fail "the prefix is marked ready after wineserver -w failed"

# Once both work: the half-made prefix is gone before wineboot runs, the prefix is marked,
# and the program runs with its arguments and exit status.
rm "$WORK/server-fails"
: >"$WORK/boot-fails"
run "$P" # leaves a leftover in the half-made prefix
rm "$WORK/boot-fails"
run "$P"
[ "$rc" -eq 7 ] || fail "the program's exit status 7 came back as $rc: $(cat "$WORK/err")"
[ "$calls" = "wineboot -i
wineserver -w
wine prog.exe arg" ] || fail "a clean start made other calls: $calls"
[ -e "$P/.kadrix-ready" ] || fail "a made prefix is not marked ready"

# A made prefix is used as it is.
run "$P"
[ "$calls" = "wine prog.exe arg" ] || fail "a ready prefix was made again: $calls"

# A prefix that holds something of its own and no mark of the script's is kept even when
# wineboot fails on it.
O=$WORK/own-prefix
mkdir -p "$O"
echo keep >"$O/user.reg"
: >"$WORK/boot-fails"
run "$O"
run "$O"
[ -f "$O/user.reg" ] || fail "a prefix the script did not begin was removed"
rm "$WORK/boot-fails"

[ "$failed" -eq 0 ] && echo "wine-run: all good"
exit "$failed"
