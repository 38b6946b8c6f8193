#!/bin/sh
# Seeds of fuzz_dvd_title: small discs authored by dvdauthor from ffmpeg's
# clips, each packed as the target reads its input (two bytes of length and
# VIDEO_TS.IFO, two bytes of length and VTS_01_0.IFO, then VTS_01_1.VOB).
#   make_dvd_seeds.sh FOLDER
set -eu
out="$1"
mkdir -p "$out"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
clip() { # top, file
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 4 \
    -c:v mpeg2video -b:v 200k -flags +ilme+ildct -top "$1" -g 4 -bf 1 -an -f dvd "$dir/$2"
}
clip 1 tff.mpg
clip 0 bff.mpg
author() { # name, titles
  cat > "$dir/$1.xml" <<XML
<dvdauthor dest="$dir/$1"><vmgm/><titleset><titles><video format="pal"/>$2</titles></titleset></dvdauthor>
XML
  VIDEO_FORMAT=PAL dvdauthor -x "$dir/$1.xml" >/dev/null 2>&1
  python3 - "$dir/$1/VIDEO_TS" "$out/seed-$1" <<'PY'
import struct, sys
folder, seed = sys.argv[1], sys.argv[2]
parts = [open(f"{folder}/{name}", "rb").read() for name in ("VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB")]
with open(seed, "wb") as out:
    for part in parts[:2]:
        out.write(struct.pack(">H", len(part)) + part)
    out.write(parts[2])
PY
}
author one '<pgc><vob file="'"$dir"'/tff.mpg"/></pgc>'
author chapters '<pgc><vob file="'"$dir"'/tff.mpg"/></pgc><pgc><vob file="'"$dir"'/tff.mpg" chapters="0"/><vob file="'"$dir"'/bff.mpg" chapters="0"/></pgc>'
