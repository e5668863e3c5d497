# Shared by the end-to-end scripts (sourced, bash). Every script gets the same first four
# arguments: EXE WINE_RUN PROBE WORK. WORK is this test's own folder and is made afresh.
set -eu

EXE=$1 WINE_RUN=$2 PROBE=$3 WORK=$4
shift 4

# How long the probe lets the program run before it gives up on it.
E2E_TIMEOUT_MS=${E2E_TIMEOUT_MS:-60000}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() { echo "-- $*"; }

XVFB_PID='' SCENE_PID=''
cleanup() {
    local pid
    for pid in $SCENE_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

rm -rf "$WORK"
mkdir -p "$WORK/app" "$WORK/aux"
cp "$EXE" "$WORK/app/kadrix.exe"

# A private virtual display on a free number; Xvfb picks it and writes it to fd 3.
start_display() {
    local fdfile="$WORK/aux/display"
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" 2>"$WORK/aux/xvfb.log" &
    XVFB_PID=$!
    local _
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WORK/aux/xvfb.log")"
        sleep 0.1
    done
    [ -s "$fdfile" ] || fail "Xvfb gave no display number"
    DISPLAY=:$(head -n 1 "$fdfile")
    export DISPLAY
    xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer"
    note "display $DISPLAY"
}

# The same folder as Wine's programs see it, through the Z: drive.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Runs the probe on WORK/app/kadrix.exe with the locale given; the report goes to
# WORK/aux/report and into the log.
run_probe() {
    local locale=$1 rc=0
    shift
    (cd "$WORK" && LANG=$locale LC_ALL=$locale "$WINE_RUN" "$PROBE" --timeout-ms "$E2E_TIMEOUT_MS" "$@" \
        "$(winpath "$WORK/app/kadrix.exe")") >"$WORK/aux/report" 2>"$WORK/aux/wine.log" || rc=$?
    sed 's/^/   /' "$WORK/aux/report"
    [ "$rc" = 0 ] || fail "the probe ended with $rc: $(cat "$WORK/aux/wine.log")"
}

value() { sed -n "s/^$1=//p" "$WORK/aux/report"; }

expect() {
    local got
    got=$(value "$1")
    [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}

# The program exited by itself with code 0, after its form was shown and closed itself,
# with the client area given (322x103 at 96 dpi).
expect_form_came_and_went() {
    local client=${1:-322x103}
    expect started 1
    expect timed_out 0
    expect exit_code 0
    expect form_count 1
    local shown gone
    shown=$(value form_shown_ms) gone=$(value form_gone_ms)
    [ "$shown" -ge 0 ] || fail "the main window was never visible"
    [ "$gone" -ge "$shown" ] || fail "the main window did not close"
    expect form_caption Kadrix
    expect form_client "$client"
}

# The file names the clock could have given between two instants (seconds since the epoch),
# one a line. FORMAT is a date(1) format; the date is formatted in the C locale so that %p
# gives AM/PM whatever the machine's own locale.
names_between() {
    local from=$1 to=$2 format=$3 t
    for t in $(seq "$((from - 1))" "$((to + 1))"); do
        LC_ALL=C date -d "@$t" "+$format"
    done
}

# Time forms of the locales the tests run under.
name_format() {
    case $1 in
        en_US.*) echo '%Y-%m-%d-%-I-%M-%S %p.jpg' ;; # h:mm:ss tt
        de_DE.*) echo '%Y-%m-%d-%H-%M-%S.jpg' ;;     # HH:mm:ss
        *) fail "no name form known for locale $1" ;;
    esac
}

# Checks that NAME is a name the program could have made between FROM and TO.
expect_name() {
    local name=$1 from=$2 to=$3 locale=$4
    names_between "$from" "$to" "$(name_format "$locale")" | grep -qxF -- "$name" ||
        fail "file name '$name' is not the $locale form of a time during the run ($(names_between "$from" "$to" "$(name_format "$locale")" | head -n 1) ...)"
}

# Every file under a folder, relative to it, sorted.
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# A baseline JFIF file of quality 90 with 4:2:0 chroma subsampling.
expect_jpeg_format() {
    local file=$1 head sof
    head=$(head -c 11 "$file" | od -An -v -tx1 | tr -d ' \n')
    [ "${head:0:8}" = ffd8ffe0 ] && [ "${head:12:10}" = 4a46494600 ] ||
        fail "$file does not start with a JFIF header (${head})"
    # Walk the marker segments up to the first start-of-frame.
    sof=$(head -c 65536 "$file" | od -An -v -tu1 | awk '
        { for (i = 1; i <= NF; i++) b[n++] = $i }
        END {
            p = 2
            while (p + 3 < n && b[p] == 255) {
                m = b[p + 1]
                if (m >= 192 && m <= 207 && m != 196 && m != 200 && m != 204) { printf "%X\n", m; exit }
                p += 2 + b[p + 2] * 256 + b[p + 3]
            }
            print "none"
        }')
    [ "$sof" = C0 ] || fail "$file has frame marker $sof, not baseline C0"
    local info
    info=$(identify -format '%Q %[jpeg:sampling-factor] %[interlace]' "$file")
    [ "$info" = "90 2x2,1x1,1x1 None" ] ||
        fail "$file: quality, sampling and interlace are '$info', expected '90 2x2,1x1,1x1 None'"
}

# Picture likeness, two figures in dB: PSNR over the whole picture and PSNR of the worst
# 60x60 tile, both over the mean squared error of R, G and B.
psnr_figures() {
    convert "$1" "$2" -compose difference -composite -evaluate pow 2 -scale 32x18! \
        -grayscale Average -format '%[fx:mean.r] %[fx:maxima.r]\n' info: |
        awk '{ for (i = 1; i <= 2; i++) printf "%s%.2f", (i > 1 ? " " : ""), ($i > 0 ? -10 * log($i) / log(10) : 99); print "" }'
}

# Baseline JPEG at quality 90 with 4:2:0 chroma of this scene, decoded with djpeg, gives
# 34.5 dB whole and 27 dB in the worst tile (chroma blurred across the colour-bar edges);
# libjpeg's fast DCT gives the same. A picture one pixel off gives 29 and 18 dB, red and
# blue swapped 8 and 2 dB, the program's window in the picture 21 and 3 dB. The limits
# leave some 3.5 and 5 dB for a different encoder and still fail a one-pixel shift.
PSNR_WHOLE_MIN=31
PSNR_TILE_MIN=22

# True when the picture passes for the reference; prints the figures.
looks_like() {
    local figures whole tile
    figures=$(psnr_figures "$1" "$2")
    read -r whole tile <<<"$figures"
    note "$(basename "$1") against $(basename "$2"): PSNR whole ${whole} dB, worst tile ${tile} dB"
    awk -v w="$whole" -v t="$tile" -v wm="$PSNR_WHOLE_MIN" -v tm="$PSNR_TILE_MIN" \
        'BEGIN { exit !(w >= wm && t >= tm) }'
}

# A screen-filling scene with flat colour bars (a red/blue swap shows), a fractal band and a
# checkerboard (a shift of one pixel shows) and smooth ramps, made the same every time.
make_scene() {
    convert \
        \( -size 1920x360 -seed 7 plasma:fractal \) \
        \( xc:red xc:lime xc:blue xc:yellow xc:cyan xc:magenta xc:white xc:black +append \
            -scale 1920x360! -seed 11 -attenuate 0.15 +noise Gaussian \) \
        \( \( -size 1440x360 xc: -sparse-color Bilinear '0,0 red 1439,0 yellow 0,359 blue 1439,359 lime' \) \
            \( -size 480x360 pattern:checkerboard \) +append \) \
        -append +repage -depth 8 -type TrueColor "$1"
}

# Covers the display with the scene in a window of its own and reads back what the X server
# holds, which is what the program should find on the screen. Not the root window's
# background: Wine paints the root black when it first starts on a display. Without
# -borderwidth 0 the picture would sit 2 pixels off.
show_scene() {
    local scene=$1 ref=$2 _
    display -borderwidth 0 -geometry +0+0 -backdrop "$scene" 2>"$WORK/aux/display.log" &
    SCENE_PID=$!
    for _ in $(seq 100); do
        import -window root -depth 8 "$ref" 2>/dev/null &&
            [ "$(compare -metric AE "$scene" "$ref" null: 2>&1)" = 0 ] && return 0
        kill -0 "$SCENE_PID" 2>/dev/null || fail "display did not start: $(cat "$WORK/aux/display.log")"
        sleep 0.1
    done
    fail "the display does not show the scene"
}
