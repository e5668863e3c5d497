#!/bin/bash
# A whole run loads no library at run time: what the program uses is in its link, and the
# loading FLTK and Xlib do on their own (libXrandr as the display opens, libXcursor for
# cursors) is answered from the copies linked in (vcl/x11/LinkedLibraries.c). The dynamic
# loader's trace of a run that shows the main window must hold no dlopen that succeeded.
# Usage: loading.sh KADRIX XWATCH WORK
source "$(dirname "$0")/lib.sh"

start_display
trace=$WORK/aux/ld
LD_DEBUG=files LD_DEBUG_OUTPUT=$trace run_kadrix en_US.UTF-8
expect_exit_0
expect_form_came_and_went

# One trace file per process (timeout and the program); the program's must be among them.
grep -lqF "$WORK/app/kadrix" "$trace".* 2>/dev/null || fail "the dynamic loader left no trace of the program"
loaded=$(grep -hE 'opening file=|dynamically loaded by' "$trace".* | sed 's/^ *[0-9]*: *//' | sort -u || true)
[ -z "$loaded" ] || fail "libraries were loaded at run time: $(echo "$loaded" | tr '\n' ';')"
note "no library loaded at run time"
