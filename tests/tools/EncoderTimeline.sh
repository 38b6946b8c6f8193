#!/bin/sh
# The timeline on real encoders' streams: an interlaced top-field-first and
# a bottom-field-first stream from ffmpeg, then a 3:2 pulldown stream from
# mpeg2enc -p, read as one stream.
#   EncoderTimeline.sh REPORT FFMPEG MPEG2ENC
set -eu
report="$1" ffmpeg="$2" mpeg2enc="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

encode_interlaced() { # top, field order, file
  "$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 \
    -aspect 4:3 -c:v mpeg2video -flags +ilme+ildct -top "$1" -field_order "$2" -an -f mpeg2video "$3"
}
encode_interlaced 1 tt "$dir/tff.m2v"
encode_interlaced 0 bb "$dir/bff.m2v"
"$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 \
  -pix_fmt yuv420p -f yuv4mpegpipe - | "$mpeg2enc" -v 0 -f 8 -p -a 2 -o "$dir/film.m2v"

"$report" --json "$dir/tff.m2v" "$dir/bff.m2v" "$dir/film.m2v" > "$dir/report.json"
python3 - "$dir/report.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["completed"], doc["status"]
timeline = doc["timeline"]
segments = [(s["mode"], s["first_picture"], s["pictures"], s["file_index"]) for s in timeline["segments"]]
assert segments == [("interlaced-tff", 0, 60, 0), ("interlaced-bff", 60, 60, 1), ("film", 120, 48, 2)], segments
ends = [round(s["end_seconds"], 6) for s in timeline["segments"]]
assert ends == [2.002, 4.004, 6.006], ends
order = [(e["picture"], e["file_index"]) for e in timeline["events"] if e["kind"] == "field-order"]
assert order[0] == (60, 1), order
assert not [e for e in timeline["events"] if e["kind"] in ("cadence", "fault")], timeline["events"]
shares = timeline["shares"]
assert abs(shares["film"] - 1 / 3) < 1e-9 and abs(shares["interlaced-tff"] - 1 / 3) < 1e-9, shares
PY
