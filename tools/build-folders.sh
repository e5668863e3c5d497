# Sourced by the scripts that build a library into PREFIX (set first): the work folder
# WORK (PREFIX.src), made empty and entered, and STAGE (PREFIX.new), where an install may
# be put together before it is moved to PREFIX. Both go when the script ends, however it
# ends; a signal ends it with the shell's code for that signal.
WORK="$PREFIX.src"
STAGE="$PREFIX.new"
cleanup() { cd / && rm -rf "$WORK" "$STAGE"; }
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
rm -rf "$WORK" "$STAGE"
mkdir -p "$WORK"
cd "$WORK"
# apt-get source hands the download to its sandbox user, who must be able to write here.
chmod 777 . 2>/dev/null || true
