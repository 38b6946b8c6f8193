#!/bin/sh
# Muxes one MPEG-2 video elementary stream (with an audio stream) with
# ffmpeg's transport, M2TS, VOB and DVD muxers and with mplex's DVD format,
# and checks that telvarin-report gives each of them, whole and cut into
# files, the counts, histograms and faults of the elementary stream itself,
# with no container faults.
# Usage: real_muxers.sh REPORT WORKDIR
set -eu
report=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 3 -c:v mpeg2video -b:v 8M \
  -flags +ilme+ildct -top 1 -g 12 video.m2v
ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 -c:a mp2 audio.mp2
from="-fflags +genpts -r 25 -i video.m2v -i audio.mp2 -map 0:v -map 1:a -c copy"
ffmpeg -v error -y $from -f mpegts ffmpeg.ts
ffmpeg -v error -y $from -f mpegts -mpegts_m2ts_mode 1 ffmpeg.m2ts
ffmpeg -v error -y $from -f vob ffmpeg.vob
ffmpeg -v error -y $from -f dvd ffmpeg-dvd.vob
mplex -v 0 -f 8 -o mplex.mpg video.m2v audio.mp2

# A VOB set cut at pack boundaries, and a transport stream cut inside packets.
head -c 1050624 ffmpeg-dvd.vob > VTS_01_1.VOB
tail -c +1050625 ffmpeg-dvd.vob > VTS_01_2.VOB
head -c 777777 ffmpeg.ts > cut_1.ts
tail -c +777778 ffmpeg.ts | head -c 1000001 > cut_2.ts
tail -c +1777779 ffmpeg.ts > cut_3.ts

"$report" --json video.m2v > video.json || true
# mplex leaves out the last picture of a stream that ends without a
# sequence_end_code (ffprobe counts one frame fewer in its output), so its
# program stream is compared with the video ffmpeg copies out of it.
ffmpeg -v error -y -i mplex.mpg -map 0:v -c copy -f mpeg2video mplex-video.m2v
"$report" --json mplex-video.m2v > mplex-video.json || true
for input in ffmpeg.ts ffmpeg.m2ts ffmpeg.vob ffmpeg-dvd.vob mplex.mpg "VTS_01_1.VOB VTS_01_2.VOB" \
  "cut_1.ts cut_2.ts cut_3.ts"; do
  # shellcheck disable=SC2086
  "$report" --json $input > container.json || true
  reference=video.json
  if [ "$input" = mplex.mpg ]; then reference=mplex-video.json; fi
  python3 - "$reference" container.json "$input" <<'PY'
import json, re, sys
video = json.load(open(sys.argv[1]))
container = json.load(open(sys.argv[2]))
name = sys.argv[3]
def status(text):
    return re.sub(r"\(Total time .*\)", "", text)
def without_locations(timeline):
    # The timeline's places are file offsets, which are the container's own.
    timeline = json.loads(json.dumps(timeline or {}))
    for entry in timeline.get("segments", []) + timeline.get("events", []):
        entry.pop("file_index", None)
        entry.pop("offset", None)
    return timeline
problems = []
for key, value in video.items():
    if key in ("files", "files_used"):
        continue
    other = container.get(key)
    if key == "status":
        value, other = status(value), status(other or "")
    if key == "timeline":
        value, other = without_locations(value), without_locations(other)
    if key == "UnclosedSequence":
        # Where it starts is a file offset too: the pictures must agree.
        value, other = value["pictures"], (other or {}).get("pictures")
    if value != other:
        problems.append(f"{key}: {str(value)[:80]} != {str(other)[:80]}")
faults = container.get("Container", {}).get("fault_counts")
if faults is None or any(faults.values()):
    problems.append(f"container faults: {faults}")
if problems:
    print(f"{name}: differs from the elementary stream:", *problems, sep="\n  ")
    sys.exit(1)
print(f"{name}: same as the elementary stream ({container['Container']['read']})")
PY
done
