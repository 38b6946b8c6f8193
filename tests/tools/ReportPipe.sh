#!/bin/sh
# telvarin-report - on real pipes: the builder's stream through cat, and
# ffmpeg's transport stream written straight into the pipe (where ffmpeg is
# installed), each giving the report of the same bytes read from a file.
# Usage: ReportPipe.sh REPORT STREAM.m2v WORKDIR [FFMPEG]
set -u
report=$1
stream=$2
work=$3
ffmpeg=${4:-}
mkdir -p "$work"
failed=0
untimed() { sed 's/Total time [0-9.]* seconds//'; }

same() { # label, file
    "$report" --timeline "$2" | untimed > "$work/file.txt"
    cat "$2" | "$report" --timeline - > "$work/pipe.raw" 2> "$work/pipe.err"
    code=$?
    untimed < "$work/pipe.raw" > "$work/pipe.txt"
    if [ $code -ne 0 ] || [ -s "$work/pipe.err" ] || ! cmp -s "$work/file.txt" "$work/pipe.txt"; then
        echo "$1: the pipe's report differs (exit $code):" >&2
        cat "$work/pipe.err" >&2
        diff "$work/file.txt" "$work/pipe.txt" >&2
        failed=1
    fi
}
same "builder stream" "$stream"

# /dev/stdin on a pipe is refused with what to use instead.
message=$(cat "$stream" | "$report" /dev/stdin 2>&1 > /dev/null)
code=$?
case $message in
*"a pipe, not a regular file (- reads standard input)"*) [ $code -eq 2 ] || failed=1 ;;
*) echo "/dev/stdin on a pipe: exit $code, '$message'" >&2; failed=1 ;;
esac

if [ -n "$ffmpeg" ]; then
    # ffmpeg writing into the pipe as it muxes, against the same muxing into a file.
    "$ffmpeg" -v error -y -fflags +genpts -f mpegvideo -i "$stream" -c copy -f mpegts "$work/muxed.ts" || exit 1
    "$report" "$work/muxed.ts" | untimed > "$work/file.txt"
    "$ffmpeg" -v error -fflags +genpts -f mpegvideo -i "$stream" -c copy -f mpegts - | "$report" - > "$work/pipe.raw" 2> "$work/pipe.err"
    untimed < "$work/pipe.raw" > "$work/pipe.txt"
    if [ -s "$work/pipe.err" ] || ! cmp -s "$work/file.txt" "$work/pipe.txt" || ! grep -q '^Status: ' "$work/pipe.txt"; then
        echo "ffmpeg's transport stream: the pipe's report differs:" >&2
        cat "$work/pipe.err" >&2
        diff "$work/file.txt" "$work/pipe.txt" >&2
        failed=1
    fi
fi
exit $failed
