#!/bin/sh
# Real encoders' streams that end without a sequence_end_code, as ffmpeg's
# MPEG-2 encoder and every capture or cut file do: the report says how many
# pictures of the last sequence it did not count (ffprobe's count of the
# frames), and the timeline covers them; a top-field-first stream followed by
# a bottom-field-first one whose only GOP is that last, unclosed sequence
# shows the field-order break where the second file starts.
#   EncoderEnd.sh REPORT FFMPEG FFPROBE
set -eu
report="$1" ffmpeg="$2" ffprobe="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

encode() { # frames, top, field order, file
  "$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v "$1" \
    -aspect 4:3 -c:v mpeg2video -flags +ilme+ildct -top "$2" -field_order "$3" -g 12 -an -f mpeg2video "$4"
  # A stream that does end with a sequence_end_code is cut before it, as a
  # capture would be.
  if [ "$(tail -c 4 "$4" | od -An -tx1 | tr -d ' \n')" = "000001b7" ]; then
    size=$(wc -c < "$4")
    head -c $((size - 4)) "$4" > "$4.cut" && mv "$4.cut" "$4"
  fi
}
encode 12 1 tt "$dir/clip.m2v"
encode 60 1 tt "$dir/tff.m2v"
encode 12 0 bb "$dir/bff.m2v"
frames=$("$ffprobe" -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$dir/clip.m2v" | tr -d ',\n')
test "$frames" = 12

set +e
"$report" "$dir/clip.m2v" > "$dir/clip.txt"
code=$?
"$report" --json "$dir/clip.m2v" > "$dir/clip.json"
"$report" --json "$dir/tff.m2v" "$dir/bff.m2v" > "$dir/joined.json"
set -e
test $code -eq 1
sed -n 2p "$dir/clip.txt" | grep -q "^Not counted: $frames pictures of the last sequence, which has no sequence_end_code; its sequence_header_code is in file 0 at byte 0$"

python3 - "$dir/clip.json" "$dir/joined.json" "$frames" <<'PY'
import json, sys
clip = json.load(open(sys.argv[1]))
frames = int(sys.argv[3])
assert clip["status"].startswith("ERROR: Ran out of files before reaching end"), clip["status"]
assert clip["Sequences"] == 0 and clip["Pictures"] == 0, clip
assert clip["UnclosedSequence"] == {"pictures": frames, "file_index": 0, "offset": 0}, clip["UnclosedSequence"]
assert "NotRead" not in clip
assert sum(s["pictures"] for s in clip["timeline"]["segments"]) == frames, clip["timeline"]["segments"]

joined = json.load(open(sys.argv[2]))
assert joined["UnclosedSequence"]["pictures"] == 12 and joined["UnclosedSequence"]["file_index"] == 1, joined["UnclosedSequence"]
segments = [(s["mode"], s["first_picture"], s["pictures"], s["file_index"]) for s in joined["timeline"]["segments"]]
assert segments == [("interlaced-tff", 0, 60, 0), ("interlaced-bff", 60, 12, 1)], segments
order = [(e["picture"], e["file_index"]) for e in joined["timeline"]["events"] if e["kind"] == "field-order"]
assert order == [(60, 1)], order
PY
