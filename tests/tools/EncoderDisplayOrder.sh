#!/bin/sh
# Display order and display flags on real encoders' streams:
# - mpeg2enc's 3:2 pulldown with many GOPs in one sequence is named a 3:2
#   pulldown, its row running T B T | B T | B T B | T B across the GOPs, as
#   the timeline's film segment has it;
# - ffmpeg's progressive 4:2:2 stream has no chroma_420_type glitch, which
#   only 4:2:0 streams can have (ISO/IEC 13818-2, 6.3.10).
#   EncoderDisplayOrder.sh REPORT FFMPEG MPEG2ENC
set -eu
report="$1" ffmpeg="$2" mpeg2enc="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 5 \
  -pix_fmt yuv420p -f yuv4mpegpipe - | "$mpeg2enc" -v 0 -f 3 -b 6000 -p -g 12 -G 12 -o "$dir/film.m2v"
"$report" "$dir/film.m2v" > "$dir/film.txt"
grep -q '^  Name: 3:2 pulldown phase 0$' "$dir/film.txt" || { cat "$dir/film.txt"; exit 1; }
if grep '^  Name: ' "$dir/film.txt" | grep -qv '^  Name: 3:2 pulldown phase 0$'; then cat "$dir/film.txt"; exit 1; fi
row=$(grep -A1 '^  Progressive sequence: no$' "$dir/film.txt" | tail -n 1)
case "$row" in
  "  I:TBT P:BT P:BTB P:TB P:TBT P:BT P:BTB P:TB P:TBT P:BT P:BTB P:TB I:TBT P:BT"*) ;;
  *) echo "row: $row"; cat "$dir/film.txt"; exit 1 ;;
esac
"$report" --json "$dir/film.m2v" > "$dir/film.json"
python3 - "$dir/film.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
modes = {s["mode"] for s in doc["timeline"]["segments"]}
assert modes == {"film"}, doc["timeline"]["segments"]
PY

"$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 1 \
  -pix_fmt yuv422p -c:v mpeg2video -an -f mpeg2video "$dir/p422.m2v"
"$report" --pictures "$dir/p422.m2v" > "$dir/p422.tsv" || true
# chroma_format 4:2:2, progressive frames with chroma_420_type 0, no faults.
awk -F'\t' '
  $1 == "#sequence" { for (i = 1; i <= NF; ++i) s[$i] = i }
  $1 == "#picture" { for (i = 1; i <= NF; ++i) p[$i] = i }
  $1 == "sequence" { sequences++; if ($(s["chroma_format"]) != 2) bad = "chroma_format " $(s["chroma_format"]) }
  $1 == "picture" {
    pictures++
    if ($(p["progressive_frame"]) == "true") progressive++
    if ($(p["Faults"]) != "00000000") bad = "picture faults " $(p["Faults"])
  }
  END {
    if (bad != "" || sequences == 0 || pictures == 0 || progressive != pictures) {
      print "422: " bad ", " sequences " sequences, " pictures " pictures, " progressive " progressive"; exit 1
    }
  }' "$dir/p422.tsv"
"$report" "$dir/p422.m2v" > "$dir/p422.txt" || true
if grep -q 'chroma_420_type' "$dir/p422.txt"; then cat "$dir/p422.txt"; exit 1; fi
