#!/bin/sh
# Discs authored by dvdauthor from ffmpeg's clips, checked title by title:
#   title 1  the top-field-first clip alone
#   title 2  chapter 1 the same clip (its cell shared with title 1),
#            chapter 2 a bottom-field-first clip: a field-order break at
#            chapter 2's join
# then the same disc as an image (genisoimage, where installed), copies
# whose IFO has the cells of title 2 swapped (stored out of play order),
# its second cell playing the first one's sectors again, or its two cells
# made one two-angle block, and damaged ones.
# telvarin-fix on title 2 writes a copy of the disc that libdvdread reads
# back, whose IFO and BUP files are the same bytes and whose pictures ffmpeg
# decodes the same.
# A film title made by mpeg2enc -p (3:2 soft pulldown) and mplex, where
# they are installed, is film all through.
#   DvdTitles.sh REPORT FIX FFMPEG DVDAUTHOR [GENISOIMAGE [MPEG2ENC MPLEX]]
set -eu
report="$1" fix="$2" ffmpeg="$3" dvdauthor="$4" genisoimage="${5:-}" mpeg2enc="${6:-}" mplex="${7:-}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

clip() { # top, file
  "$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -t 1 \
    -c:v mpeg2video -b:v 1500k -flags +ilme+ildct -top "$1" -g 12 -bf 2 -aspect 4:3 -an -f dvd "$2"
}
clip 1 tff.mpg
clip 0 bff.mpg
cat > disc.xml <<'EOF'
<dvdauthor dest="disc">
 <vmgm/>
 <titleset>
  <titles>
   <video format="pal" aspect="4:3"/>
   <pgc><vob file="tff.mpg"/></pgc>
   <pgc><vob file="tff.mpg" chapters="0"/><vob file="bff.mpg" chapters="0"/></pgc>
  </titles>
 </titleset>
</dvdauthor>
EOF
VIDEO_FORMAT=PAL "$dvdauthor" -x disc.xml >/dev/null 2>&1

fail() { echo "FAIL: $*" >&2; exit 1; }

# The listing, exactly.
"$report" --titles disc > titles.txt
cat > expected.txt <<'EOF'
Titles of disc: 2, the longest 2
Title  Title set  Duration     Chapters  Angles  Video
    1          1  00:00:01:00         1       1  MPEG-2 720x576 PAL 4:3
    2          1  00:00:02:00         2       1  MPEG-2 720x576 PAL 4:3
EOF
diff expected.txt titles.txt || fail "--titles listing"
# The folder itself lists the same titles.
"$report" --titles disc/VIDEO_TS | tail -n +2 > titles2.txt
tail -n +2 expected.txt | diff - titles2.txt || fail "--titles on VIDEO_TS"

# Title 2 in text: the title's line, and the break named at its join.
"$report" disc --title 2 > title2.txt || true
head -1 title2.txt | grep -qx 'Title 2 of disc (title set 1), angle 1 of 1: 2 chapters, 00:00:02:00, MPEG-2 720x576 PAL 4:3' ||
  fail "title line: $(head -1 title2.txt)"
grep -Eq '^ +25  field-order +2 +2 +79  disc/VIDEO_TS/VTS_01_1\.VOB  [0-9]+  at the join of chapter 1 and chapter 2 \(cell 1 to cell 2\)$' title2.txt ||
  fail "field-order break at chapter 2's join: $(grep field-order title2.txt)"
# Without --title: the longest, and said so.
"$report" disc | head -1 | grep -q ' - the longest of 2 titles, checked as no --title was given$' || fail "longest title"

# The same analysis as the clips joined in play order, the same result from
# an image, and the places of the edited copies.
"$report" --json disc --title 2 > title2.json || true
"$report" --json --through-end-codes tff.mpg bff.mpg > joined.json || true
"$report" --json disc --title 1 > title1.json || true
if [ -n "$genisoimage" ]; then
  "$genisoimage" -quiet -dvd-video -o disc.iso disc
  "$report" --json disc.iso --title 2 > image.json || true
  "$report" --titles disc.iso | tail -n +2 > titles3.txt
  tail -n +2 expected.txt | diff - titles3.txt || fail "--titles on the image"
fi

# Copies of the disc with the title set's IFO edited: the cells of title 2
# swapped, or its cell 2 playing cell 1's sectors, or cell 2 pointing past
# the VOB files.
python3 - <<'PY'
import shutil, struct
def edit(name, change):
    shutil.copytree("disc", name)
    path = name + "/VIDEO_TS/VTS_01_0.IFO"
    ifo = bytearray(open(path, "rb").read())
    pgcit = struct.unpack_from(">I", ifo, 0xCC)[0] * 2048
    pgc = pgcit + struct.unpack_from(">I", ifo, pgcit + 8 + 8 * 1 + 4)[0]  # program chain 2
    cells = pgc + struct.unpack_from(">H", ifo, pgc + 0xE8)[0]
    change(ifo, cells)
    open(path, "wb").write(ifo)
def swap(ifo, cells):
    first, second = ifo[cells:cells + 24], ifo[cells + 24:cells + 48]
    ifo[cells:cells + 48] = second + first
def twice(ifo, cells):
    ifo[cells + 24 + 8:cells + 24 + 24] = ifo[cells + 8:cells + 24]
def outside(ifo, cells):
    struct.pack_into(">I", ifo, cells + 24 + 20, 0x00100000)
def angles(ifo, cells):
    # Cells 1 and 2 of title 2 one angle block: its first and last cell.
    ifo[cells] = (ifo[cells] & 0x0F) | 0x50
    ifo[cells + 24] = (ifo[cells + 24] & 0x0F) | 0xD0
edit("angles", angles)
path = "angles/VIDEO_TS/VIDEO_TS.IFO"
vmg = bytearray(open(path, "rb").read())
vmg[struct.unpack_from(">I", vmg, 0xC4)[0] * 2048 + 8 + 12 + 1] = 2  # title 2: two angles
open(path, "wb").write(vmg)
edit("swapped", swap)
edit("twice", twice)
edit("outside", outside)
PY
"$report" --json swapped --title 2 > swapped.json || true
# A two-angle block made of title 2's cells: each angle plays its own cell,
# followed from navigation pack to navigation pack.
"$report" --titles angles | tail -1 | grep -q '  2       2  MPEG-2' || fail "two angles listed"
"$report" --json angles --title 2 --angle 1 > angle1.json || true
"$report" --json angles --title 2 --angle 2 > angle2.json || true
code=0
"$report" angles --title 2 --angle 3 > /dev/null 2> angle3.txt || code=$?
[ "$code" -eq 2 ] && grep -qx 'telvarin-report: angles: title 2 has no angle 3; it has 2' angle3.txt || fail "angle 3: $(cat angle3.txt)"
"$report" --json twice --title 2 > twice.json || true

code=0
"$report" outside --title 2 > /dev/null 2> outside.txt || code=$?
[ "$code" -eq 2 ] || fail "a cell outside the VOB files: exit $code"
grep -qx 'telvarin-report: outside: VTS_01_0.IFO: title 2, program chain 2, cell 2: sectors 78 to 1048576 lie outside the title set'"'"'s VOB files (156 sectors)' outside.txt ||
  fail "cell outside: $(cat outside.txt)"

# A damaged video manager: both VIDEO_TS.IFO and its backup cut short.
cp -r disc cut
head -c 100 disc/VIDEO_TS/VIDEO_TS.IFO > cut/VIDEO_TS/VIDEO_TS.IFO
head -c 100 disc/VIDEO_TS/VIDEO_TS.BUP > cut/VIDEO_TS/VIDEO_TS.BUP
code=0
"$report" --titles cut > /dev/null 2> cut.txt || code=$?
[ "$code" -eq 2 ] || fail "a damaged VIDEO_TS.IFO: exit $code"
grep -qx 'telvarin-report: cut: VIDEO_TS.IFO: shorter than its header (2048 bytes)' cut.txt || fail "damaged IFO: $(cat cut.txt)"

# An encrypted disc: the video's PES_scrambling_control set in its first packet.
cp -r disc scrambled
python3 - <<'PY'
path = "scrambled/VIDEO_TS/VTS_01_1.VOB"
vob = bytearray(open(path, "rb").read())
at = vob.index(b"\x00\x00\x01\xe0")
vob[at + 6] |= 0x30
open(path, "wb").write(vob)
PY
code=0
"$report" scrambled --title 1 > /dev/null 2> scrambled.txt || code=$?
[ "$code" -eq 2 ] || fail "an encrypted disc: exit $code"
grep -q 'scrambled/VIDEO_TS/VTS_01_1.VOB: the disc is encrypted' scrambled.txt || fail "encrypted: $(cat scrambled.txt)"

# --each over a folder of discs: each title a stream named with its disc, a
# damaged disc one unreadable line with why; --merge takes the lines.
mkdir -p shelf/film
cp -r disc/VIDEO_TS shelf/film/
cp -r cut shelf/cut
[ -z "$genisoimage" ] || cp disc.iso shelf/
"$report" --each --json -j 2 shelf > shelf.jsonl || true
"$report" --merge shelf.jsonl > merged.txt || true
grep -q '^Streams: ' merged.txt || fail "--merge of disc titles: $(cat merged.txt)"

# Repair: title 2 made top field first all through, in a new folder.
"$fix" --field-order tff --title 2 -o fixed disc > repair.txt || fail "telvarin-fix on title 2: $(cat repair.txt)"
for name in VIDEO_TS.IFO VIDEO_TS.BUP VTS_01_0.IFO VTS_01_0.BUP; do
  cmp -s "disc/VIDEO_TS/$name" "fixed/VIDEO_TS/$name" || fail "$name differs in the copy"
done
[ "$(stat -c %s disc/VIDEO_TS/VTS_01_1.VOB)" -eq "$(stat -c %s fixed/VIDEO_TS/VTS_01_1.VOB)" ] || fail "VOB length"
cmp -s disc/VIDEO_TS/VTS_01_1.VOB fixed/VIDEO_TS/VTS_01_1.VOB && fail "the VOB was not rewritten"
framemd5() { "$ffmpeg" -nostdin -v error -i "$1" -fps_mode passthrough -f framemd5 - | grep -v '^#' | cut -d, -f6; }
[ "$(framemd5 disc/VIDEO_TS/VTS_01_1.VOB)" = "$(framemd5 fixed/VIDEO_TS/VTS_01_1.VOB)" ] || fail "other pictures after the repair"
"$report" --titles fixed | tail -n +2 | diff - titles2.txt || fail "the copy's titles"
"$report" --json fixed --title 2 > repair.json || true
# The same repair of the image: its files read out into the same copy.
if [ -n "$genisoimage" ]; then
  "$fix" --field-order tff --title 2 -o fixed-image disc.iso > /dev/null || fail "telvarin-fix on the image"
  diff -r fixed/VIDEO_TS fixed-image/VIDEO_TS > /dev/null || fail "the image's copy differs from the folder's"
fi
# A sector played twice gets the same flags both times: written once.
"$fix" --field-order bff --title 2 -o twice-fixed twice > /dev/null || fail "telvarin-fix on a cell played twice"
"$report" --json twice-fixed --title 2 > twice-fixed.json || true
# --repair-splices finds nothing to flip in interlaced frames: nothing is
# written, and with --force the copy is the disc itself, byte for byte.
"$fix" --repair-splices --title 2 -o spliced disc > /dev/null || fail "--repair-splices on title 2"
[ ! -e spliced ] || fail "--repair-splices wrote a copy with nothing to change"
"$fix" --repair-splices --force --title 2 -o spliced disc > /dev/null || fail "--repair-splices --force on title 2"
diff -r disc/VIDEO_TS spliced/VIDEO_TS > /dev/null || fail "--repair-splices changed the disc"
code=0
"$fix" --pulldown add --title 1 -o pulled disc > /dev/null 2> pulled.txt || code=$?
[ "$code" -eq 2 ] && [ ! -e pulled ] && grep -q 'it is not done on a disc' pulled.txt || fail "--pulldown on a disc: $(cat pulled.txt)"
code=0
"$fix" --field-order tff --title 2 -o fixed disc > /dev/null 2> again.txt || code=$?
[ "$code" -eq 2 ] && grep -q 'fixed exists' again.txt || fail "an existing output folder: $(cat again.txt)"
ls -d fixed.* 2>/dev/null && fail "scratch files left beside the copy"

if [ -n "$mpeg2enc" ] && [ -n "$mplex" ]; then
  "$ffmpeg" -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 1 \
    -pix_fmt yuv420p -f yuv4mpegpipe - | "$mpeg2enc" -v 0 -f 8 -p -a 2 -o film.m2v 2>/dev/null
  "$mplex" -v 0 -f 8 -o film.mpg film.m2v 2>/dev/null
  cat > film.xml <<'EOF'
<dvdauthor dest="filmdisc"><vmgm/><titleset><titles><video format="ntsc" aspect="4:3"/>
<pgc><vob file="film.mpg"/></pgc></titles></titleset></dvdauthor>
EOF
  VIDEO_FORMAT=NTSC "$dvdauthor" -x film.xml >/dev/null 2>&1
  "$report" --titles filmdisc | tail -1 | grep -qx '    1          1  00:00:01:00         1       1  MPEG-2 720x480 NTSC 4:3' ||
    fail "film disc listing: $("$report" --titles filmdisc)"
  "$report" --json filmdisc > film.json || true
fi

python3 - "$genisoimage" <<'PY'
import json, sys, os
def load(name):
    return json.load(open(name))
def analysis(doc):
    keys = ("Sequences", "Pictures", "Frames", "SequenceFaults", "PictureFaults", "Cadences")
    timeline = doc["timeline"]
    return ({k: doc[k] for k in keys},
            [(s["mode"], s["first_picture"], s["pictures"]) for s in timeline["segments"]],
            [(e["kind"], e["picture"]) for e in timeline["events"] if e["kind"] != "end-code"])
title2, joined = load("title2.json"), load("joined.json")
assert analysis(title2) == analysis(joined), (analysis(title2), analysis(joined))
assert title2["files"] == ["disc (title 2)"], title2["files"]
disc = title2["disc_title"]
assert (disc["title"], disc["chapters"], disc["longest"]) == (2, 2, False), disc
breaks = [e for e in disc["events"] if e["event"] == "field-order"]
assert len(breaks) == 1, breaks
b = breaks[0]
assert (b["picture"], b["chapter"], b["cell"], b["sector"]) == (25, 2, 2, 79), b
assert b["join"] == {"chapter": True, "from_chapter": 1, "from_cell": 1}, b
assert b["vob"] == "disc/VIDEO_TS/VTS_01_1.VOB" and b["vob_offset"] // 2048 == 79, b
# The place is the video PES packet that holds the picture's header, as
# every location in a program stream.
vob = open("disc/VIDEO_TS/VTS_01_1.VOB", "rb").read()
assert vob[b["vob_offset"]:b["vob_offset"] + 4] == b"\x00\x00\x01\xe0", vob[b["vob_offset"]:b["vob_offset"] + 4]
# The last sequence, which no sequence_end_code closes, placed at the
# packet of its sequence_header_code in cell 2.
unclosed = disc["unclosed_sequence"]
assert (unclosed["chapter"], unclosed["cell"]) == (2, 2), unclosed
assert vob[unclosed["vob_offset"]:unclosed["vob_offset"] + 4] == b"\x00\x00\x01\xe0", unclosed
# Title 1 is chapter 1 of title 2: the same cell, the same sectors.
title1 = load("title1.json")["disc_title"]
assert [(s["first_picture"], s["sector"]) for s in title1["segments"]] == [(0, 1)], title1["segments"]

if sys.argv[1]:
    image = load("image.json")
    assert analysis(image) == analysis(title2)
    strip = lambda events: [{k: v for k, v in e.items() if k != "vob"} for e in events]
    assert strip(image["disc_title"]["events"]) == strip(disc["events"])
    assert image["disc_title"]["events"][0]["vob"] == "disc.iso:VIDEO_TS/VTS_01_1.VOB"

lines = {l["files"][0]: l for l in map(json.loads, open("shelf.jsonl"))}
expected = {"shelf/cut", "shelf/film (title 1)", "shelf/film (title 2)"}
if sys.argv[1]:
    expected |= {"shelf/disc.iso (title 1)", "shelf/disc.iso (title 2)"}
assert set(lines) == expected, sorted(lines)
assert lines["shelf/cut"]["state"] == "unreadable", lines["shelf/cut"]
assert "VIDEO_TS.IFO: shorter than its header" in lines["shelf/cut"]["status"], lines["shelf/cut"]
assert lines["shelf/film (title 2)"]["Pictures"] == title2["Pictures"], lines["shelf/film (title 2)"]

if os.path.exists("film.json"):
    film = load("film.json")
    segments = [(s["mode"], s["first_picture"], s["pictures"]) for s in film["timeline"]["segments"]]
    assert segments == [("film", 0, 24)], segments
    assert film["disc_title"]["longest"] and film["disc_title"]["segments"][0]["cell"] == 1, film["disc_title"]
    assert all("3:2" in c["name"] for c in film["Cadences"]["Entries"]), film["Cadences"]

segments = [(s["mode"], s["pictures"]) for s in load("twice-fixed.json")["timeline"]["segments"]]
assert segments == [("interlaced-bff", 50)], segments

fixed = load("repair.json")
assert [s["mode"] for s in fixed["timeline"]["segments"]] == ["interlaced-tff"], fixed["timeline"]["segments"]
assert fixed["Pictures"] == title2["Pictures"]

for angle, mode, cell, sector in ((1, "interlaced-tff", 1, 1), (2, "interlaced-bff", 2, 79)):
    doc = load(f"angle{angle}.json")
    assert doc["files"] == [f"angles (title 2, angle {angle})"], doc["files"]
    assert [(s["mode"], s["pictures"]) for s in doc["timeline"]["segments"]] == [(mode, 25)], doc["timeline"]
    place = doc["disc_title"]["segments"][0]
    assert (doc["disc_title"]["angle"], place["cell"], place["sector"]) == (angle, cell, sector), doc["disc_title"]

# Cells stored out of play order: the bottom-field-first clip plays first,
# from sector 79, then the top-field-first one from the start of the file.
swapped = load("swapped.json")
segments = [(s["mode"], s["first_picture"]) for s in swapped["timeline"]["segments"]]
assert segments == [("interlaced-bff", 0), ("interlaced-tff", 25)], segments
places = [(s["chapter"], s["cell"], s["sector"]) for s in swapped["disc_title"]["segments"]]
assert places == [(1, 1, 79), (2, 2, 1)], places

# A cell played twice: one top-field-first run of 50 pictures, twice those
# of title 1 (whose last 3, in a sequence without sequence_end_code, it does
# not count) and those 3 of the first playing.
twice = load("twice.json")
segments = [(s["mode"], s["first_picture"], s["pictures"]) for s in twice["timeline"]["segments"]]
assert segments == [("interlaced-tff", 0, 50)], segments
assert not [e for e in twice["timeline"]["events"] if e["kind"] == "field-order"]
assert twice["Pictures"] == 2 * load("title1.json")["Pictures"] + 3, twice["Pictures"]
PY
