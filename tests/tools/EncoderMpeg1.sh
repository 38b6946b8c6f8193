#!/bin/sh
# MPEG-1 video as ffmpeg writes it: a VCD's program stream (-target
# ntsc-vcd) is refused before the run, naming MPEG-1 video; an MPEG-1
# elementary stream keeps its result, with a line after the status that
# names MPEG-1 video as the likely cause.
#   EncoderMpeg1.sh REPORT FFMPEG
set -eu
report="$1" ffmpeg="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=352x240:rate=30000/1001 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -target ntsc-vcd "$dir/vcd.mpg"
"$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -frames:v 30 \
  -c:v mpeg1video -f mpeg1video "$dir/mpeg1.m2v"

set +e
"$report" "$dir/vcd.mpg" > "$dir/vcd.txt" 2> "$dir/vcd.err"
vcd=$?
"$report" "$dir/mpeg1.m2v" > "$dir/es.txt" 2> "$dir/es.err"
es=$?
"$report" --json "$dir/mpeg1.m2v" > "$dir/es.json" 2> /dev/null
set -e

test $vcd -eq 2
grep -q "^telvarin-report: MPEG-1 video: Telvarin checks MPEG-2 video; stream 0xE0 (MPEG video) of \"$dir/vcd.mpg\" (program stream) has a sequence header without a sequence extension$" "$dir/vcd.err"
test ! -s "$dir/vcd.txt"

test $es -eq 1
sed -n 1p "$dir/es.txt" | grep -q "^Status: *ERROR: "
sed -n 2p "$dir/es.txt" | grep -q "^Likely cause: MPEG-1 video; the sequence header in file 0 at byte 0 has no sequence extension after it, and Telvarin checks MPEG-2 video$"
grep -q '"likely_cause": "Likely cause: MPEG-1 video; ' "$dir/es.json"
# Only that line is added: without it the text is an MPEG-2 stream's that
# ended as this one did.
test "$(grep -c 'MPEG-1' "$dir/es.txt")" -eq 1
