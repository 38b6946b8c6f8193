#!/bin/sh
# telvarin-fix on real encoders' streams: an interlaced top-field-first
# stream from ffmpeg rewritten bottom first, a 3:2 pulldown stream from
# mpeg2enc -p made 23.976 progressive and given pulldown again, a 23.976
# progressive ffmpeg encode given pulldown (and, where dvdauthor and mplex are
# installed, authored as an NTSC DVD title), and a pulldown stream with a cut
# repaired. ffprobe's per-frame flags and the report must agree with what was
# asked, and ffmpeg must decode the same pictures before and after.
#   FixEncoders.sh FIX REPORT FFMPEG FFPROBE MPEG2ENC [MPLEX DVDAUTHOR]
set -eu
fix="$1" report="$2" ffmpeg="$3" ffprobe="$4" mpeg2enc="$5" mplex="${6:-}" dvdauthor="${7:-}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# top_field_first and repeat_pict of every frame in display order: "1,0 1,0 ..."
flags() {
  "$ffprobe" -v error -select_streams v:0 -show_entries frame=top_field_first,repeat_pict -of json "$1" |
    python3 -c 'import json,sys; print(" ".join("%d,%d" % (f["top_field_first"], f["repeat_pict"]) for f in json.load(sys.stdin)["frames"]))'
}
# The decoded pictures, one hash each, repeated fields not turned into frames.
pictures() {
  "$ffmpeg" -nostdin -v error -i "$1" -fps_mode passthrough -f framemd5 - | grep -v '^#' | cut -d, -f6
}
same_pictures() {
  pictures "$1" > "$dir/a.md5"
  pictures "$2" > "$dir/b.md5"
  test -s "$dir/a.md5" || { echo "no pictures decoded from $1" >&2; exit 1; }
  cmp -s "$dir/a.md5" "$dir/b.md5" || { echo "decoded pictures differ: $1 $2" >&2; exit 1; }
}
# Every frame's flags equal to the one expected: all "1,0", or the 3:2 cycle.
expect_all() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
name, got, want = sys.argv[1], sys.argv[2].split(), sys.argv[3]
cycle = ["1,1", "0,0", "0,1", "1,0"]
if want == "cycle":
    # The cycle may start at any phase; it must then go on unbroken.
    start = cycle.index(got[0])
    expected = [cycle[(start + i) % 4] for i in range(len(got))]
else:
    expected = [want] * len(got)
assert got and got == expected, (name, want, got)
PY
}
# The report's timeline shares and its field-order event count.
report_check() { # file mode events
  "$report" --json "$1" > "$dir/report.json" || true
  python3 - "$dir/report.json" "$2" "$3" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
shares = doc["timeline"]["shares"]
assert abs(shares.get(sys.argv[2], 0) - 1) < 1e-9, shares
events = [e for e in doc["timeline"]["events"] if e["kind"] == "field-order"]
assert sys.argv[3] == "any" or len(events) == int(sys.argv[3]), events
PY
}

# 1. ffmpeg, interlaced top field first -> bottom field first.
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video \
  -flags +ilme+ildct -top 1 -field_order tt -an -f mpeg2video "$dir/tff.m2v"
"$fix" --field-order bff -o "$dir/bff.m2v" "$dir/tff.m2v" > "$dir/fix.txt"
grep -q "interlaced-bff 100.0 %" "$dir/fix.txt"
expect_all tff "$(flags "$dir/tff.m2v")" 1,0
expect_all bff "$(flags "$dir/bff.m2v")" 0,0
report_check "$dir/bff.m2v" interlaced-bff 0
same_pictures "$dir/tff.m2v" "$dir/bff.m2v"

# 2. mpeg2enc -p: 3:2 pulldown -> 23.976 progressive -> 3:2 pulldown again.
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 -pix_fmt yuv420p \
  -f yuv4mpegpipe - | "$mpeg2enc" -v 0 -f 8 -p -a 2 -o "$dir/film.m2v"
expect_all film "$(flags "$dir/film.m2v")" cycle
"$fix" --pulldown remove -o "$dir/progressive.m2v" "$dir/film.m2v" > /dev/null
expect_all progressive "$(flags "$dir/progressive.m2v")" 0,0
report_check "$dir/progressive.m2v" progressive 0
"$fix" --pulldown add -o "$dir/film-again.m2v" "$dir/progressive.m2v" > /dev/null
expect_all film-again "$(flags "$dir/film-again.m2v")" cycle
report_check "$dir/film-again.m2v" film 0
same_pictures "$dir/film.m2v" "$dir/progressive.m2v"
same_pictures "$dir/film.m2v" "$dir/film-again.m2v"

# 3. ffmpeg 23.976 progressive -> 29.97 with 3:2 pulldown.
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -an -f mpeg2video "$dir/p24.m2v"
"$fix" --pulldown add -o "$dir/p24-pulldown.m2v" "$dir/p24.m2v" > /dev/null
expect_all p24-pulldown "$(flags "$dir/p24-pulldown.m2v")" cycle
report_check "$dir/p24-pulldown.m2v" film 0
same_pictures "$dir/p24.m2v" "$dir/p24-pulldown.m2v"
if [ -n "$mplex" ] && [ -n "$dvdauthor" ]; then
  "$mplex" -v 0 -f 8 -o "$dir/title.mpg" "$dir/p24-pulldown.m2v"
  VIDEO_FORMAT=NTSC "$dvdauthor" -o "$dir/dvd" -t "$dir/title.mpg" > "$dir/dvdauthor.txt" 2>&1 ||
    { cat "$dir/dvdauthor.txt" >&2; exit 1; }
  if grep -i "frame rate\|framerate" "$dir/dvdauthor.txt" | grep -qi "warn"; then
    cat "$dir/dvdauthor.txt" >&2
    exit 1
  fi
fi

# 4. A pulldown stream cut after a 3:2 cycle's second frame and joined to
# another: a field is shown twice at the join; the repair removes the break.
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -frames:v 14 -pix_fmt yuv420p \
  -f yuv4mpegpipe - | "$mpeg2enc" -v 0 -f 8 -p -a 2 -o "$dir/piece.m2v"
# The piece without its sequence_end_code, so that the stream goes on.
python3 - "$dir/piece.m2v" "$dir/film.m2v" "$dir/cut.m2v" <<'PY'
import sys
piece = open(sys.argv[1], "rb").read()
assert piece.endswith(b"\x00\x00\x01\xb7"), "no sequence_end_code at the end of the piece"
open(sys.argv[3], "wb").write(piece[:-4] + open(sys.argv[2], "rb").read())
PY
"$report" --json "$dir/cut.m2v" > "$dir/cut.json" || true
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert [e for e in d["timeline"]["events"] if e["kind"]=="field-order"], "no break to repair"' "$dir/cut.json"
"$fix" --repair-splices -o "$dir/repaired.m2v" "$dir/cut.m2v" > /dev/null
report_check "$dir/repaired.m2v" film any
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert not [e for e in d["timeline"]["events"] if e["kind"]=="field-order"], d["timeline"]["events"]' "$dir/report.json"
same_pictures "$dir/cut.m2v" "$dir/repaired.m2v"
echo "telvarin-fix: real encoders' streams rewritten as asked"
