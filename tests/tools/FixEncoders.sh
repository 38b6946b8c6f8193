#!/bin/sh
# telvarin-fix on real encoders' streams: an interlaced top-field-first
# stream from ffmpeg rewritten bottom first, a 3:2 pulldown stream from
# mpeg2enc -p made 23.976 progressive and given pulldown again, a 23.976
# progressive ffmpeg encode given pulldown (and, where dvdauthor and mplex are
# installed, authored as an NTSC DVD title), a pulldown stream with a cut
# repaired, and interlaced video followed by that cut stream given both a
# field order and the repair in one pass. ffprobe's per-frame flags and the report must agree with what was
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
# Every frame's flags with whether it is interlaced: "1,0,1 ..."
flags3() {
  "$ffprobe" -v error -select_streams v:0 -show_entries frame=top_field_first,repeat_pict,interlaced_frame -of json "$1" |
    python3 -c 'import json,sys; print(" ".join("%d,%d,%d" % (f["top_field_first"], f["repeat_pict"], f["interlaced_frame"]) for f in json.load(sys.stdin)["frames"]))'
}
# Field-order breaks in ffprobe's flags: frames that start with the field
# shown last (each frame shows 2 + repeat_pict fields, the first again when
# repeated).
breaks() {
  python3 - "$1" <<'PY'
import sys
last, count = None, 0
for frame in sys.argv[1].split():
    tff, repeat = (int(v) for v in frame.split(",")[:2])
    first = "T" if tff else "B"
    if last == first:
        count += 1
    fields = 2 + repeat
    last = first if fields % 2 else ("B" if first == "T" else "T")
print(count)
PY
}
# One line of the summary: ffprobe's flags (tff,repeat_pict and how many
# frames) and the report's display shares and field-order events, before
# and after.
summary() { # case before after
  for side in "$2" "$3"; do
    "$report" --json "$side" > "$dir/summary.json" || true
    python3 - "$(flags "$side")" "$dir/summary.json" <<'PY'
import collections, json, sys
counts = collections.Counter(sys.argv[1].split())
last, breaks = None, 0
for frame in sys.argv[1].split():
    tff, repeat = (int(v) for v in frame.split(","))
    breaks += last == tff
    last = tff if repeat else 1 - tff
doc = json.load(open(sys.argv[2]))
shares = ", ".join("%s %.1f %%" % (k, v * 100) for k, v in sorted(doc["timeline"]["shares"].items()) if v)
events = len([e for e in doc["timeline"]["events"] if e["kind"] == "field-order"])
print("  ffprobe tff,repeat_pict: %s (breaks %d); report: %s; field-order events %d" %
      (" ".join("%s x%d" % kv for kv in sorted(counts.items())), breaks, shares, events))
PY
  done > "$dir/summary.txt"
  printf '%s\n  before:%s\n  after: %s\n' "$1" "$(sed -n 1p "$dir/summary.txt" | cut -c2-)" \
    "$(sed -n 2p "$dir/summary.txt" | cut -c2-)"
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
summary "1. ffmpeg interlaced TFF -> --field-order bff" "$dir/tff.m2v" "$dir/bff.m2v"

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
summary "2a. mpeg2enc -p 3:2 pulldown -> --pulldown remove" "$dir/film.m2v" "$dir/progressive.m2v"
summary "2b. that 23.976 progressive -> --pulldown add" "$dir/progressive.m2v" "$dir/film-again.m2v"

# 3. ffmpeg 23.976 progressive -> 29.97 with 3:2 pulldown.
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 -c:v mpeg2video -b:v 5M \
  -aspect 4:3 -an -f mpeg2video "$dir/p24.m2v"
"$fix" --pulldown add -o "$dir/p24-pulldown.m2v" "$dir/p24.m2v" > /dev/null
expect_all p24-pulldown "$(flags "$dir/p24-pulldown.m2v")" cycle
report_check "$dir/p24-pulldown.m2v" film 0
same_pictures "$dir/p24.m2v" "$dir/p24-pulldown.m2v"
summary "3. ffmpeg 23.976 progressive -> --pulldown add" "$dir/p24.m2v" "$dir/p24-pulldown.m2v"
if [ -n "$mplex" ] && [ -n "$dvdauthor" ]; then
  "$mplex" -v 0 -f 8 -o "$dir/title.mpg" "$dir/p24-pulldown.m2v"
  VIDEO_FORMAT=NTSC "$dvdauthor" -o "$dir/dvd" -t "$dir/title.mpg" > "$dir/dvdauthor.txt" 2>&1 ||
    { cat "$dir/dvdauthor.txt" >&2; exit 1; }
  if grep -i "frame rate\|framerate" "$dir/dvdauthor.txt" | grep -qi "warn"; then
    cat "$dir/dvdauthor.txt" >&2
    exit 1
  fi
  echo "  dvdauthor (NTSC) authored the pulldown output without a frame-rate warning"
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
test "$(breaks "$(flags "$dir/cut.m2v")")" -gt 0 || { echo "ffprobe sees no break in the cut stream" >&2; exit 1; }
"$fix" --repair-splices -o "$dir/repaired.m2v" "$dir/cut.m2v" > /dev/null
report_check "$dir/repaired.m2v" film any
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert not [e for e in d["timeline"]["events"] if e["kind"]=="field-order"], d["timeline"]["events"]' "$dir/report.json"
test "$(breaks "$(flags "$dir/repaired.m2v")")" -eq 0 || { echo "ffprobe sees a break after the repair" >&2; exit 1; }
# Only top_field_first changes: the repeated fields stay where they were.
test "$(flags "$dir/cut.m2v" | tr ' ' '\n' | cut -d, -f2)" = "$(flags "$dir/repaired.m2v" | tr ' ' '\n' | cut -d, -f2)"
same_pictures "$dir/cut.m2v" "$dir/repaired.m2v"
summary "4. mpeg2enc pulldown cut off-cycle and joined -> --repair-splices" "$dir/cut.m2v" "$dir/repaired.m2v"

# 5. Both in one pass: ffmpeg's interlaced top-field-first video followed by
# the cut pulldown stream, made bottom first with its breaks repaired: the
# interlaced frames take the order asked for, the film frames follow the
# fields shown before them.
cat "$dir/tff.m2v" "$dir/cut.m2v" > "$dir/hybrid.m2v"
"$fix" --field-order bff --repair-splices -o "$dir/hybrid-fixed.m2v" "$dir/hybrid.m2v" > /dev/null
python3 - "$(flags3 "$dir/hybrid-fixed.m2v")" <<'PY'
import sys
frames = [tuple(int(v) for v in f.split(",")) for f in sys.argv[1].split()]
interlaced = [f for f in frames if f[2]]
assert interlaced and all(f[0] == 0 for f in interlaced), interlaced
PY
test "$(breaks "$(flags "$dir/hybrid-fixed.m2v")")" -eq 0 || { echo "ffprobe sees a break after --field-order bff --repair-splices" >&2; exit 1; }
same_pictures "$dir/hybrid.m2v" "$dir/hybrid-fixed.m2v"
summary "5. interlaced TFF + cut pulldown -> --field-order bff --repair-splices" "$dir/hybrid.m2v" "$dir/hybrid-fixed.m2v"
echo "telvarin-fix: real encoders' streams rewritten as asked"
