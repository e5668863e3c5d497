# The program's Wayland traffic as libwayland writes it on stderr under WAYLAND_DEBUG=1
# (sourced, bash; defines functions only). Each of its lines begins with "[<ms>.<us>] " and
# holds a request (" -> object@id.request(...)") or an event ("object@id.event(...)"), on any
# of the program's connections; everything else on stderr is the program's own. The time
# stamp is a 32-bit count of microseconds, which wraps about every 72 minutes.
# Shared by tests/wayland/lib.sh and tests/wayland/gnome.sh.

# FILE's lines that are not the trace's: what the program itself said.
own_words() { grep -avE '^\[ *[0-9]+\.[0-9]{3}\] ' "$1" || true; }

# The xdg toplevels that the trace in FILE shows the program making, one a line in the order
# made: "shown=MS activated=MS destroyed=MS title=TITLE", each time in milliseconds since the
# toplevel was made, "-" for what did not happen:
#   shown      the program committed a buffer to the toplevel's surface after the
#              compositor's first configure of it, which maps it;
#   activated  the compositor's first configure that sets any state: for a window the
#              compositor keeps at the size it asks for (floating, not maximized), the
#              activated state, its activation (libwayland writes an array's size only);
#   destroyed  the program destroyed it.
# Object ids are taken again once freed: each toplevel is followed from its making.
trace_toplevels() {
    awk -v wrap=4294967.296 '
        function since(k) { d = now - made[k]; if (d < 0) d += wrap; return sprintf("%d", d) }
        function field(k, name, values) { return name "=" ((k in values) ? values[k] : "-") }
        {
            if (!match($0, /^\[ *[0-9]+\.[0-9][0-9][0-9]\] /)) next
            now = substr($0, 2, RLENGTH - 3) + 0
            rest = substr($0, RLENGTH + 1)
            request = sub(/^ *-> /, "", rest)
            split(rest, f, /[^A-Za-z0-9_]+/)
            object = f[1] "@" f[2]
        }
        request && f[3] == "get_xdg_surface" { surface["xdg_surface@" f[7]] = "wl_surface@" f[9]; next }
        request && f[3] == "get_toplevel" {
            k = ++count
            made[k] = now
            toplevel["xdg_toplevel@" f[7]] = k
            shell[object] = k
            buffered[surface[object]] = k
            next
        }
        request && f[3] == "set_title" && (object in toplevel) {
            text = rest
            sub(/^[^(]*\("/, "", text)
            sub(/"\)$/, "", text)
            title[toplevel[object]] = text
            next
        }
        !request && f[3] == "configure" && (object in shell) { configured[shell[object]] = 1; next }
        !request && f[3] == "configure" && (object in toplevel) {
            k = toplevel[object]
            states = rest
            sub(/.*array\[/, "", states)
            if (states + 0 > 0 && !(k in activated)) activated[k] = since(k)
            next
        }
        request && f[3] == "attach" && f[4] == "wl_buffer" && (object in buffered) {
            k = buffered[object]
            if (k in configured) attached[k] = 1
            next
        }
        request && f[3] == "commit" && (object in buffered) {
            k = buffered[object]
            if ((k in attached) && !(k in shown)) shown[k] = since(k)
            next
        }
        request && f[3] == "destroy" && (object in toplevel) {
            k = toplevel[object]
            destroyed[k] = since(k)
            delete toplevel[object]
            next
        }
        request && f[3] == "destroy" { delete shell[object]; delete buffered[object] }
        END {
            for (k = 1; k <= count; k++)
                print field(k, "shown", shown), field(k, "activated", activated), field(k, "destroyed", destroyed),
                    field(k, "title", title)
        }' "$1"
}

# True once the trace in FILE shows a keyboard of the program's entering one of its surfaces.
keyboard_entered() { grep -qE '^\[ *[0-9]+\.[0-9]{3}\] wl_keyboard@[0-9]+\.enter\(' "$1"; }
