#!/bin/sh
# Builds the .deb from the build tree, unpacks it into a fresh folder and
# runs the unpacked programs: their version, a generated stream checked as
# one run and with --each. Leaves the package in WORK/out for lintian.
# Usage: check-deb.sh CPACK CPACK_CONFIG WORK
set -eu
cpack=$1
config=$2
work=$3

rm -rf "$work"
mkdir -p "$work/out" "$work/root" "$work/streams"
"$cpack" --config "$config" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    exit 1
}
deb=$(ls "$work"/out/*.deb)

# dpkg-shlibdeps found the shared libraries the programs use.
dpkg-deb -f "$deb" Depends | tee "$work/depends"
grep -q 'libc6' "$work/depends"
# The decoder the content check opens when it first decodes a picture.
grep -q 'libavcodec[0-9]' "$work/depends"

dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
for file in usr/bin/telvarin-report usr/bin/telvarin-generate usr/bin/telvarin-fix usr/bin/telvarin-archive \
    usr/share/man/man1/telvarin-report.1.gz usr/share/man/man1/telvarin-fix.1.gz \
    usr/share/man/man1/telvarin-archive.1.gz; do
    test -f "$work/root/$file" || { echo "missing $file"; exit 1; }
done
if ldd "$bin/telvarin-report" | grep 'not found'; then
    exit 1
fi

"$bin/telvarin-report" --version | grep -q '^telvarin-report [0-9]'
"$bin/telvarin-archive" --version | grep -q '^telvarin-archive [0-9]'
"$bin/telvarin-generate" --size 1M --seed 7 "$work/streams/one.m2v"
cp "$work/streams/one.m2v" "$work/streams/two.m2v"
"$bin/telvarin-report" "$work/streams/one.m2v" > "$work/report.txt"
grep -q '^Status: Complete: Total time' "$work/report.txt"
"$bin/telvarin-report" --each -j 2 "$work/streams" > "$work/each.txt"
grep -q '^2 streams: 2 complete' "$work/each.txt"
"$bin/telvarin-fix" --version | grep -q '^telvarin-fix [0-9]'
# The generator's stream has nothing to repair: nothing is written unless
# --force asks for the copy.
"$bin/telvarin-fix" --repair-splices -o "$work/fixed.m2v" "$work/streams/one.m2v" > "$work/fix.txt"
grep -q '^Nothing written' "$work/fix.txt"
test ! -e "$work/fixed.m2v"
"$bin/telvarin-fix" --repair-splices --force -o "$work/fixed.m2v" "$work/streams/one.m2v" > "$work/fix.txt"
grep -q '^Written: ' "$work/fix.txt"
echo "unpacked package checks passed"
