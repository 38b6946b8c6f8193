#!/bin/sh
# Every option a program's --help lists is in its manual page, which also
# has the exit statuses and the program's version; the window answers
# --help and --version without a display (none is set here).
# Usage: man-options.sh PACKAGING_DIR PROGRAM... (each installed as its own name)
set -u
dir=$1
shift
failed=0
fail() {
    echo "$*" >&2
    failed=1
}
for program in "$@"; do
    name=$(basename "$program")
    page="$dir/$name.1"
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    for option in --help --version; do
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR timeout 30 "$program" "$option" 2>&1)
        code=$?
        [ $code -eq 0 ] || fail "$name $option: exit status $code without a display: $out"
    done
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$program" --help)
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$program" --version)
    [ "$version" = "$name ${version##* }" ] || fail "$name --version gives '$version'"
    grep -q "^\.TH .* \"Telvarin ${version##* }\"" "$page" || fail "$page is not of version ${version##* }"
    grep -q '^\.SH EXIT STATUS' "$page" || fail "$page has no EXIT STATUS"
    # The options of the usage lines (up to the first line of prose) and of
    # the option table (indented lines that start with a dash).
    options=$(
        {
            printf '%s\n' "$help" | sed -n '1,/^[A-Z][a-z]/p' | grep -oE '(^|[[ |])--?[a-z][a-z-]*' | tr -d '[ |'
            printf '%s\n' "$help" | grep -E '^ +-' | sed -E 's/^ +(-[^ ]*).*/\1/'
        } | sort -u
    )
    [ -n "$options" ] || fail "$name --help lists no options"
    for option in $options; do
        # roff writes each hyphen of an option as \-
        escaped=$(printf '%s' "$option" | sed 's/-/\\-/g')
        grep -qF -- "$escaped" "$page" || fail "$page does not list $option"
    done
done
exit $failed
