# Checks of names, files and pictures shared by the end-to-end scripts of both builds
# (sourced by tests/e2e/lib.sh and tests/native.sh, which set BUILD to windows or linux),
# after tools/lib.sh (files_under, one_new_file).

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() { echo "-- $*"; }

# A time zone (POSIX TZ) in which the local clock reads HOUR o'clock now. Runs whose names
# are checked choose it, so that a mistake that shows only at some hours (a 12-hour clock
# past noon, a missing or surplus leading zero of a one-digit hour) cannot hide behind the
# hour at which the suite happens to run. The hours used (5 and 17) leave the run a margin
# on both sides.
tz_for_hour() {
    local hour=$1 utc offset
    utc=$(date -u +%-H)
    # Local time is UTC plus offset, kept within -12..11; POSIX writes it the other way round.
    offset=$(((hour - utc + 36) % 24 - 12))
    printf 'KDX%+d\n' $((-offset))
}

# Runs happen at 5 p.m. local time unless a script chooses another hour; Wine takes the
# time zone from TZ, as the C library does.
TZ=$(tz_for_hour 17)
export TZ

# The file names the clock could have given between two instants (seconds since the epoch),
# one a line, in the time zone TZ names. FORMAT is a date(1) format; the date is formatted
# in the C locale so that %p gives AM/PM whatever the machine's own locale.
names_between() {
    local from=$1 to=$2 format=$3 t
    for t in $(seq "$((from - 1))" "$((to + 1))"); do
        LC_ALL=C date -d "@$t" "+$format"
    done
}

# Time forms of the locales the tests run under, for BUILD (windows or linux). The locale
# items decide the hour's zero: Windows' en-US time format is "h:mm:ss tt", the C library's
# en_US one "%I:%M:%S %p" (%r), and both 24-hour forms have the zero. A script that runs
# under designators of its own sets NAME_FORMAT to the form they give at the hour it chose
# (date's %p knows only AM and PM).
name_format() {
    [ -z "${NAME_FORMAT:-}" ] || { echo "$NAME_FORMAT"; return; }
    case $1/$2 in
        windows/en_US.*) echo '%Y-%m-%d-%-I-%M-%S %p.jpg' ;;
        linux/en_US.*) echo '%Y-%m-%d-%I-%M-%S %p.jpg' ;;
        */de_DE.* | linux/C | linux/xx_XX.*) echo '%Y-%m-%d-%H-%M-%S.jpg' ;;
        *) fail "no name form known for locale $2 in the $1 build" ;;
    esac
}

# Checks that NAME is a name the BUILD could have made under LOCALE between FROM and TO.
# A name "<base> (N).jpg" is right only when FOLDER holds <base>.jpg and the numbers 2 to
# N - 1: the program takes the first free one.
expect_name() {
    local name=$1 from=$2 to=$3 build=$4 locale=$5 folder=${6:-} format base number k
    format=$(name_format "$build" "$locale")
    base=$name
    if [[ $name =~ ^(.*)\ \(([0-9]+)\)\.jpg$ ]]; then
        base=${BASH_REMATCH[1]}.jpg number=${BASH_REMATCH[2]}
        [ -n "$folder" ] && [ "$number" -ge 2 ] || fail "file name '$name' has a number where none was due"
        [ -e "$folder/$base" ] || fail "file name '$name' has a number, but '$base' was free"
        for ((k = 2; k < number; k++)); do
            [ -e "$folder/${base%.jpg} ($k).jpg" ] || fail "file name '$name' skips the free number $k"
        done
    fi
    names_between "$from" "$to" "$format" | grep -qxF -- "$base" ||
        fail "file name '$base' is not the $locale form of a time during the run ($(names_between "$from" "$to" "$format" | head -n 1) ...)"
}

# Makes a file of every name that BUILD under LOCALE could give from now to SECONDS from
# now, in FOLDER, each holding a text of its own; their count goes to FILLED. A run in that
# time must leave them as they are and take the next free name.
fill_names() {
    local folder=$1 seconds=$2 build=$3 locale=$4 now name
    now=$(date +%s)
    mkdir -p "$folder"
    FILLED=0
    while read -r name; do
        printf 'an earlier picture named %s\n' "$name" >"$folder/$name"
        FILLED=$((FILLED + 1))
    done < <(names_between "$now" "$((now + seconds))" "$(name_format "$build" "$locale")")
}

# Fails unless every file that fill_names made in FOLDER is still there, unchanged.
expect_filled_names_kept() {
    local folder=$1 file count=0
    for file in "$folder"/*; do
        printf 'an earlier picture named %s\n' "$(basename "$file")" | cmp -s - "$file" && count=$((count + 1))
    done
    [ "$count" = "$FILLED" ] || fail "$((FILLED - count)) of the $FILLED earlier files were changed or removed"
}

# Starts COMMAND twice at once from WORK under LOCALE, each held to RUN_TIMEOUT seconds,
# and fails unless both end by themselves with 0: a box would hold its program to the limit.
run_twice_at_once() {
    local locale=$1 i rc1=0 rc2=0 pid1 pid2
    shift
    for i in 1 2; do
        (cd "$WORK" && LANG=$locale LC_ALL=$locale exec timeout -k 5 "$RUN_TIMEOUT" "$@") \
            </dev/null >"$WORK/aux/out$i" 2>"$WORK/aux/err$i" &
        eval "pid$i=\$!"
    done
    wait "$pid1" || rc1=$?
    wait "$pid2" || rc2=$?
    [ "$rc1" = 0 ] && [ "$rc2" = 0 ] ||
        fail "the runs ended with $rc1 and $rc2 (124: still running, as behind a box): $(cat "$WORK/aux/err1" "$WORK/aux/err2")"
}

# Checks that FOLDER holds exactly COUNT files more than the listing OLD, each a name BUILD
# could have made under LOCALE between FROM and TO and a baseline JPEG of SIZE that decodes.
expect_new_pictures() {
    local count=$1 folder=$2 old=$3 from=$4 to=$5 locale=$6 size=$7 new file
    new=$(comm -13 <(echo "$old") <(files_under "$folder"))
    note "new files: $(echo "$new" | tr '\n' ';')"
    [ "$(echo "$new" | grep -c .)" = "$count" ] || fail "expected $count new files, found: $(echo "$new" | tr '\n' ';')"
    while read -r file; do
        expect_name "$file" "$from" "$to" "$BUILD" "$locale" "$folder"
        expect_jpeg_format "$folder/$file" "$size"
        djpeg -ppm "$folder/$file" >/dev/null || fail "$file does not decode"
    done <<<"$new"
}

# The place and size of X window ID as xwininfo tells them (absolute), into WIN_X, WIN_Y,
# WIN_W and WIN_H; xwininfo runs through COMMAND... when given (such as a function that runs
# X clients as a session's user).
read_window_geometry() {
    local id=$1
    shift
    read -r WIN_X WIN_Y WIN_W WIN_H < <("$@" xwininfo -id "$id" | awk '
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
}

# Fails unless the centre of X window ID (read_window_geometry, COMMAND... as there) lies
# within 2 pixels of CX,CY; WHAT names the window in the message. The centre goes to WIN_CX
# and WIN_CY, the geometry as read_window_geometry leaves it.
expect_window_centred() {
    local what=$1 id=$2 cx=$3 cy=$4
    shift 4
    read_window_geometry "$id" "$@"
    WIN_CX=$((WIN_X + WIN_W / 2)) WIN_CY=$((WIN_Y + WIN_H / 2))
    [ "$((WIN_CX > cx ? WIN_CX - cx : cx - WIN_CX))" -le 2 ] && [ "$((WIN_CY > cy ? WIN_CY - cy : cy - WIN_CY))" -le 2 ] ||
        fail "$what is centred at $WIN_CX,$WIN_CY, not at $cx,$cy"
}

# A baseline JFIF file of quality 90 with 4:2:0 chroma subsampling; a JPEG of SIZE
# (WIDTHxHEIGHT) when one is given.
expect_jpeg_format() {
    local file=$1 size=${2:-} head sof format want what info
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
    format='%Q %[jpeg:sampling-factor] %[interlace]' want='90 2x2,1x1,1x1 None'
    what='quality, sampling and interlace'
    if [ -n "$size" ]; then
        format="%m %wx%h $format" want="JPEG $size $want" what="type, size, $what"
    fi
    info=$(identify -format "$format" "$file")
    [ "$info" = "$want" ] || fail "$file: $what are '$info', expected '$want'"
}

# Picture likeness, two figures in dB: PSNR over the whole picture and PSNR of the worst
# tile of about 60x60 pixels, both over the mean squared error of R, G and B.
psnr_figures() {
    local tiles
    tiles=$(identify -format '%[fx:max(1,floor(w/60))]x%[fx:max(1,floor(h/60))]' "$2")
    convert "$1" "$2" -compose difference -composite -evaluate pow 2 -scale "$tiles!" \
        -grayscale Average -format '%[fx:mean.r] %[fx:maxima.r]\n' info: |
        awk '{ for (i = 1; i <= 2; i++) printf "%s%.2f", (i > 1 ? " " : ""), ($i > 0 ? -10 * log($i) / log(10) : 99); print "" }'
}

# Baseline JPEG at quality 90 with 4:2:0 chroma of the scene, decoded with djpeg, gives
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

# The same measure rejects pictures that are nearly right: SCREEN one pixel off, or with red
# and blue swapped, must not pass for SHOT. Without this the limits could drift until they
# pass anything.
expect_near_misses_rejected() {
    local shot=$1 screen=$2 wrong
    convert "$screen" -roll +1+0 "${screen%.*}-shifted.ppm"
    convert "$screen" -separate -swap 0,2 -combine "${screen%.*}-swapped.ppm"
    for wrong in shifted swapped; do
        if looks_like "$shot" "${screen%.*}-$wrong.ppm"; then
            fail "the picture also passes for the $wrong screen: the limits are too loose"
        fi
    done
}

# A picture that can only be a resample of the screen: a primary monitor below the greatest
# scale, read from a desktop portal's picture of the whole workspace painted at that scale.
# Against cjpeg's JPEG of the monitor's own pixels (`-quality 90 -dct float`, as kadrix
# encodes), PSNR whole and in the worst tile (psnr_figures) must reach these. Set from the
# fixed readers' figures on GNOME 48 and 51 and KWin 6.3 and 6.7, below them by a margin, and
# above what the same truth halved and doubled gives there (resample_check_bites); looks_like's
# limits pass such a picture.
RESAMPLED_WHOLE_MIN=38
RESAMPLED_TILE_MIN=29
within_resampled_limits() {
    awk -v w="$1" -v t="$2" -v wm="$RESAMPLED_WHOLE_MIN" -v tm="$RESAMPLED_TILE_MIN" 'BEGIN { exit !(w >= wm && t >= tm) }'
}
# TRUTH (a PPM) halved and doubled (each 2x2 block averaged, then repeated) and encoded as
# kadrix encodes, against REFERENCE: its figures into HALVED_FIGURES ("WHOLE TILE"); true when
# they fall below the limits, so that the limits are a check on that picture. With REGION
# (an ImageMagick geometry in brackets) the figures are of that part of both.
resample_check_bites() {
    convert "$1" -scale 50% -scale 200% "${1%.*}-halved.ppm"
    cjpeg -quality 90 -dct float "${1%.*}-halved.ppm" >"${1%.*}-halved.jpg"
    HALVED_FIGURES=$(psnr_figures "${1%.*}-halved.jpg${3:-}" "$2${3:-}")
    # shellcheck disable=SC2086 # two figures
    ! within_resampled_limits $HALVED_FIGURES
}

# A scene of WIDTHxHEIGHT (a height divisible by 3) with flat colour bars (a red/blue swap
# shows), a fractal band and a checkerboard (a shift of one pixel shows) and smooth ramps,
# made the same every time.
make_scene() {
    local w=$1 h=$2 out=$3 band ramp
    band=$((h / 3)) ramp=$((w * 3 / 4))
    convert \
        \( -size "${w}x$band" -seed 7 plasma:fractal \) \
        \( xc:red xc:lime xc:blue xc:yellow xc:cyan xc:magenta xc:white xc:black +append \
            -scale "${w}x$band!" -seed 11 -attenuate 0.15 +noise Gaussian \) \
        \( \( -size "${ramp}x$band" xc: -sparse-color Bilinear \
                "0,0 red $((ramp - 1)),0 yellow 0,$((band - 1)) blue $((ramp - 1)),$((band - 1)) lime" \) \
            \( -size "$((w - ramp))x$band" pattern:checkerboard \) +append \) \
        -append +repage -depth 8 -type TrueColor "$out"
}
