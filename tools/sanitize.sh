#!/usr/bin/env bash
# Sanitizer and fuzz runs, called by tools/test.sh before the regular suite.
#
# 1. Builds the whole test suite (engine, texts and, when Qt is there, the
#    window tests) with AddressSanitizer and UndefinedBehaviorSanitizer in
#    build-asan and runs it with CTest (presets "sanitize" of
#    CMakePresets.json, which also hold the sanitizers' options).
# 2. Builds the libFuzzer targets with clang in build-fuzz (preset "fuzz"),
#    writes their seed corpora and runs each target for a bounded time.
#
# Any sanitizer report, failed test or fuzz finding makes it exit non-zero.
#
# Environment:
#   TELVARIN_FUZZ_SECONDS  seconds per fuzz target (default 25; 0 runs the
#                          seed corpora once without fuzzing)
#   TELVARIN_SANITIZE_JOBS build and test jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${TELVARIN_FUZZ_SECONDS:-25}
jobs=${TELVARIN_SANITIZE_JOBS:-$(nproc)}
if ! [[ $fuzz_seconds =~ ^[0-9]+$ ]]; then
  echo "sanitize: TELVARIN_FUZZ_SECONDS must be a whole number of seconds" >&2
  exit 2
fi

started=$SECONDS
section() { echo "== sanitize: $* ($((SECONDS - started)) s)"; }

# ---------------------------------------------------------------------------
# 1. The test suite under AddressSanitizer + UndefinedBehaviorSanitizer.
# ---------------------------------------------------------------------------
with_ui=OFF
if dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "install ok installed"; then
  with_ui=ON
fi

section "configuring build-asan (window tests: $with_ui)"
cmake --preset sanitize -DTELVARIN_WITH_UI="$with_ui" >/dev/null
section "building build-asan"
cmake --build --preset sanitize -j"$jobs"

# The test preset sets the sanitizers' options and the leak suppressions
# (tools/lsan.supp).
section "running the sanitized suite"
ctest --preset sanitize -j"$jobs"

# ---------------------------------------------------------------------------
# 2. The fuzz targets.
# ---------------------------------------------------------------------------
if ! command -v clang++ >/dev/null; then
  echo "sanitize: clang++ is missing, so the fuzz targets cannot be built" >&2
  exit 1
fi
fuzz_targets=(fuzz_engine fuzz_engine_runs fuzz_sequence_header fuzz_picture_header fuzz_demux fuzz_repair fuzz_content fuzz_dvd_title)

section "configuring build-fuzz"
cmake --preset fuzz >/dev/null
section "building the fuzz targets"
cmake --build --preset fuzz -j"$jobs" --target "${fuzz_targets[@]}" make_fuzz_seeds

fuzz_bin=build-fuzz/tests/fuzz
rm -rf build-fuzz/seeds
"$fuzz_bin/make_fuzz_seeds" build-fuzz/seeds
# The content check's decoder wants pictures a real encoder made: a few
# small interlaced ones from ffmpeg, after the seed's byte of options.
if command -v ffmpeg >/dev/null; then
  { printf '\000'; ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=50 -t 0.4 \
      -vf tinterlace=mode=interleave_bottom -c:v mpeg2video -flags +ilme+ildct -b:v 300k -f mpeg2video -; } \
    > build-fuzz/seeds/content/ffmpeg-interlaced
fi
# The disc walk's seeds are small discs that dvdauthor authors.
if command -v ffmpeg >/dev/null && command -v dvdauthor >/dev/null; then
  sh tests/fuzz/make_dvd_seeds.sh build-fuzz/seeds/dvd_title
fi
mkdir -p build-fuzz/findings

# Bounded work per input: a larger input than this is not generated, and
# one input may take at most the target's seconds and megabytes of memory,
# in no single allocation above fuzz_malloc_mb. fuzz_engine takes small
# inputs as they are, so that it runs thousands of them per second;
# fuzz_engine_runs expands marked byte pairs into runs of up to 32 MiB of
# stuffing or extra information (FuzzInput.h), so its inputs are few and
# slow: a header that kept such a run, or memory that grew with it, is a
# finding under its limits.
fuzz_malloc_mb=16
declare -A fuzz_max_len=([fuzz_engine]=16384 [fuzz_engine_runs]=4096 [fuzz_sequence_header]=4096
  [fuzz_picture_header]=4096 [fuzz_demux]=65536 [fuzz_repair]=65536 [fuzz_content]=16384 [fuzz_dvd_title]=65536)
declare -A fuzz_timeout=([fuzz_engine]=10 [fuzz_engine_runs]=30 [fuzz_sequence_header]=10
  [fuzz_picture_header]=10 [fuzz_demux]=10 [fuzz_repair]=10 [fuzz_content]=10 [fuzz_dvd_title]=10)
declare -A fuzz_rss_mb=([fuzz_engine]=512 [fuzz_engine_runs]=768 [fuzz_sequence_header]=512
  [fuzz_picture_header]=512 [fuzz_demux]=512 [fuzz_repair]=512 [fuzz_content]=768 [fuzz_dvd_title]=512)

# The sanitizers of the fuzz targets use their own settings. Freed memory
# stays with the process (allocator_release_to_os_interval_ms=-1): handing
# it back to the system every few seconds and faulting it in again took a
# fifth of a small input's time, and the quarantine and -rss_limit_mb bound
# it anyway.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in "${fuzz_targets[@]}"; do
  corpus_name=${target#fuzz_}
  corpus=build-fuzz/corpus/$corpus_name
  mkdir -p "$corpus"
  section "fuzzing $target for $fuzz_seconds s"
  # -reload=0: one process fuzzes each corpus, so nothing else adds to it
  # that would be worth listing and reading the folder again every second.
  args=(-timeout="${fuzz_timeout[$target]}" -rss_limit_mb="${fuzz_rss_mb[$target]}" -malloc_limit_mb="$fuzz_malloc_mb"
    -reload=0
    -max_len="${fuzz_max_len[$target]}"
    -dict=build-fuzz/seeds/mpeg2.dict -artifact_prefix="build-fuzz/findings/$target-" -print_final_stats=1)
  if ((fuzz_seconds > 0)); then
    args+=(-max_total_time="$fuzz_seconds")
  else
    args+=(-runs=0)
  fi
  log=build-fuzz/findings/$target.log
  if "$fuzz_bin/$target" "${args[@]}" "$corpus" "build-fuzz/seeds/$corpus_name" >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$log" || true
  else
    echo "sanitize: $target reported a finding; the input is in build-fuzz/findings/" >&2
    tail -n 60 "$log" >&2
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "sanitize: findings in ${failed[*]}" >&2
  exit 1
fi
section "done: the sanitized suite passed and the fuzz targets found nothing"
