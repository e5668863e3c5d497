#!/bin/sh
# Prints deb822 stanzas that add source packages (deb-src) for the Debian archive entries of
# this release found in an apt configuration folder, whichever layout the machine has: deb822
# *.sources files, the one-line sources.list and sources.list.d/*.list, or both.
#
# Only entries for Debian's own suites of this release (the codename from os-release, and its
# -updates, -security, -backports, -backports-sloppy and -proposed-updates) whose areas are
# Debian's get one: third-party repositories carry no source packages, and a deb-src for one
# would make apt-get update fail. A URI and suite that already has a deb-src gets none, and
# each gets at most one. Options (Signed-By above all) are kept, since apt refuses entries of
# one URI and suite that disagree on them.
#
# Usage: deb-src-lists.sh [APT_ETC [OS_RELEASE]]   (defaults: /etc/apt, /etc/os-release)
# Prints nothing when every such entry already has its deb-src; fails naming the files it
# read when there is no such entry at all.
set -eu
export LC_ALL=C

APT_ETC=${1:-/etc/apt}
OS_RELEASE=${2:-}
# The file tools/setup.sh writes this output to: what it holds now is no input.
OWN_LIST=kadrix-src.sources

if [ -z "$OS_RELEASE" ]; then
  OS_RELEASE=/etc/os-release
  [ -r "$OS_RELEASE" ] || OS_RELEASE=/usr/lib/os-release
fi
[ -d "$APT_ETC" ] || { echo "deb-src-lists.sh: no apt configuration folder $APT_ETC" >&2; exit 2; }
[ -r "$OS_RELEASE" ] || { echo "deb-src-lists.sh: cannot read $OS_RELEASE" >&2; exit 2; }
codename=$(sed -n 's/^VERSION_CODENAME=//p' "$OS_RELEASE" | tr -d "\"'" | head -n 1)
[ -n "$codename" ] || { echo "deb-src-lists.sh: no VERSION_CODENAME in $OS_RELEASE" >&2; exit 2; }

# The files apt itself reads: names of letters, digits, '_', '-' and '.', ending in .list or
# .sources (apt passes over anything else, such as *.disabled or *.bak).
set --
[ -f "$APT_ETC/sources.list" ] && set -- "$APT_ETC/sources.list"
for f in "$APT_ETC"/sources.list.d/*; do
  name=${f##*/}
  case $name in
    "$OWN_LIST" | *[!A-Za-z0-9_.-]*) continue ;;
    *.list | *.sources) [ -f "$f" ] && set -- "$@" "$f" ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "deb-src-lists.sh: no source lists in $APT_ETC (looked for sources.list, sources.list.d/*.list and sources.list.d/*.sources)" >&2
  exit 1
fi

status=0
awk -v codename="$codename" -v root="$APT_ETC" '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
function squeeze(s) { gsub(/[ \t]+/, " ", s); return trim(s) }
function relative(path) { return index(path, root "/") == 1 ? substr(path, length(root) + 2) : path }
# A URI and suite, the same whether the URI ends in a slash or not.
function target(uri, suite) { sub(/\/+$/, "", uri); return uri " " suite }
function has_word(list, word,   n, a, i) {
  n = split(list, a, " ")
  for (i = 1; i <= n; i++) if (a[i] == word) return 1
  return 0
}
function debian_areas(list,   n, a, i) {
  n = split(list, a, " ")
  if (n == 0) return 0
  for (i = 1; i <= n; i++) if (!(a[i] in AREAS)) return 0
  return 1
}
function disabled(value) {
  value = tolower(trim(value))
  return value == "no" || value == "false" || value == "off" || value == "without" || value == "disable" || value == "0"
}

# One entry: types, URIs, suites and components as space-separated lists, the other fields
# as deb822 lines, and the file it came from.
function add_entry(types, uris, suites, comps, opts, file) {
  n_entries++
  e_types[n_entries] = types; e_uris[n_entries] = uris; e_suites[n_entries] = suites
  e_comps[n_entries] = comps; e_opts[n_entries] = opts; e_file[n_entries] = file
}

function start_stanza() { s_types = s_uris = s_suites = s_comps = s_opts = s_enabled = ""; s_field = ""; in_stanza = 0 }
function end_stanza(file) {
  if (in_stanza && !disabled_stanza && s_types != "" && s_uris != "" && s_suites != "")
    add_entry(squeeze(s_types), squeeze(s_uris), squeeze(s_suites), squeeze(s_comps), s_opts, file)
  start_stanza(); disabled_stanza = 0
}

# deb822: stanzas apart by blank lines, "Field: value", continuation lines indented, "#"
# lines comments. Field names are not case sensitive.
function deb822_line(line, file,   name, value, lname) {
  if (line ~ /^[ \t]*$/) { end_stanza(file); return }
  if (line ~ /^#/) return
  in_stanza = 1
  if (line ~ /^[ \t]/) {
    if (s_field == "types") s_types = s_types " " line
    else if (s_field == "uris") s_uris = s_uris " " line
    else if (s_field == "suites") s_suites = s_suites " " line
    else if (s_field == "components") s_comps = s_comps " " line
    else if (s_field == "option") s_opts = s_opts "\n" line
    return
  }
  if (index(line, ":") == 0) { s_field = ""; return }
  name = substr(line, 1, index(line, ":") - 1)
  value = substr(line, index(line, ":") + 1)
  lname = tolower(trim(name))
  if (lname == "types") { s_field = lname; s_types = value }
  else if (lname == "uris") { s_field = lname; s_uris = value }
  else if (lname == "suites") { s_field = lname; s_suites = value }
  else if (lname == "components") { s_field = lname; s_comps = value }
  else if (lname == "enabled") { s_field = ""; if (disabled(value)) disabled_stanza = 1 }
  else { s_field = "option"; s_opts = s_opts (s_opts == "" ? "" : "\n") line }
}

# A one-line option name as its deb822 field: the same words capitalised, but for the three
# multivalue options, which are named otherwise and take spaces where the line has commas.
function option_field(opt,   eq, name, value, suffix, field, n, w, i) {
  eq = index(opt, "=")
  if (eq <= 1) return ""
  name = tolower(substr(opt, 1, eq - 1)); value = substr(opt, eq + 1); suffix = ""
  if (name ~ /[+-]$/) { suffix = name ~ /\+$/ ? "-Add" : "-Remove"; name = substr(name, 1, length(name) - 1) }
  if (name in LIST_OPTION) { field = LIST_OPTION[name]; gsub(/,/, " ", value) }
  else if (name in NAMED_OPTION) field = NAMED_OPTION[name]
  else {
    n = split(name, w, "-"); field = ""
    for (i = 1; i <= n; i++) field = field (i > 1 ? "-" : "") toupper(substr(w[i], 1, 1)) substr(w[i], 2)
  }
  return field suffix ": " value
}

# One-line: "type [options] uri suite [component...]"; "#" starts a comment anywhere.
function oneline_line(line, file,   type, rest, bracket, opts, n, o, i, f, comps, words) {
  sub(/#.*/, "", line)
  line = trim(line)
  if (line == "") return
  type = line; sub(/[ \t].*/, "", type)
  rest = trim(substr(line, length(type) + 1))
  if (type != "deb" && type != "deb-src") return
  opts = ""
  if (substr(rest, 1, 1) == "[") {
    bracket = index(rest, "]")
    if (bracket == 0) return
    n = split(substr(rest, 2, bracket - 2), o, " ")
    for (i = 1; i <= n; i++) {
      f = option_field(o[i])
      if (f != "") opts = opts (opts == "" ? "" : "\n") f
    }
    rest = trim(substr(rest, bracket + 1))
  }
  # A disc is no archive to fetch sources from (and its name holds spaces).
  if (rest ~ /^cdrom:/) return
  n = split(rest, words, " ")
  if (n < 2) return
  comps = ""
  for (i = 3; i <= n; i++) comps = comps (i > 3 ? " " : "") words[i]
  add_entry(type, words[1], words[2], comps, opts, file)
}

BEGIN {
  split("main contrib non-free non-free-firmware", a, " ")
  for (i in a) AREAS[a[i]] = 1
  split("updates security backports backports-sloppy proposed-updates", a, " ")
  RELEASE_SUITE[codename] = 1
  for (i in a) RELEASE_SUITE[codename "-" a[i]] = 1
  LIST_OPTION["arch"] = "Architectures"; LIST_OPTION["lang"] = "Languages"; LIST_OPTION["target"] = "Targets"
  NAMED_OPTION["pdiffs"] = "PDiffs"; NAMED_OPTION["inrelease-path"] = "InRelease-Path"
  start_stanza(); disabled_stanza = 0
}
FNR == 1 && NR > 1 && prev_file ~ /\.sources$/ { end_stanza(prev_file) }
{ prev_file = FILENAME; sub(/\r$/, "") }
FILENAME ~ /\.sources$/ { deb822_line($0, FILENAME); next }
{ oneline_line($0, FILENAME) }

END {
  if (prev_file ~ /\.sources$/) end_stanza(prev_file)
  for (e = 1; e <= n_entries; e++) {
    if (!has_word(e_types[e], "deb-src")) continue
    nu = split(e_uris[e], u, " "); ns = split(e_suites[e], s, " ")
    for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) covered[target(u[i], s[j])] = 1
  }
  found = 0
  for (e = 1; e <= n_entries; e++) {
    if (!has_word(e_types[e], "deb") || !debian_areas(e_comps[e])) continue
    nu = split(e_uris[e], u, " "); ns = split(e_suites[e], s, " ")
    for (i = 1; i <= nu; i++) {
      suites = ""
      for (j = 1; j <= ns; j++) {
        if (!(s[j] in RELEASE_SUITE)) continue
        found++
        t = target(u[i], s[j])
        if (t in covered || t in emitted) continue
        emitted[t] = 1
        suites = suites (suites == "" ? "" : " ") s[j]
      }
      if (suites == "") continue
      if (printed++ == 0)
        print "# Source packages for the Debian " codename " entries below, written by tools/setup.sh (Kadrix)."
      print ""
      print "# from " relative(e_file[e])
      print "Types: deb-src"
      print "URIs: " u[i]
      print "Suites: " suites
      print "Components: " e_comps[e]
      if (e_opts[e] != "") print e_opts[e]
    }
  }
  exit found ? 0 : 3
}' "$@" || status=$?

if [ "$status" -eq 3 ]; then
  echo "deb-src-lists.sh: no deb entry for Debian $codename's archive (suites $codename, $codename-updates, $codename-security, ...; areas main, contrib, non-free, non-free-firmware) in:" >&2
  for f in "$@"; do echo "  $f" >&2; done
  exit 1
fi
exit "$status"
