#!/usr/bin/env bash
# Builds the fuzz targets in their own clang build and runs each on its corpus, then
# fuzzes it for a few seconds. Any crash, hang, overread or refused invariant fails the
# run, with the input that caused it kept under BUILD/artifacts/<target>/.
#
#   tests/fuzz/run.sh [--build DIR] [--seconds S] [--runs N] [--max-len BYTES] [--target NAME]...
#
# --build    the fuzz build folder (default build/fuzz); configured with clang on first use
# --seconds  fuzzing time per target after the corpus run (default 8; 0: corpus only)
# --runs     stop a target after N executions instead (whichever comes first)
# --max-len  the largest input the fuzzer makes (default: the largest in the corpus, so the
#            real songs are mutated whole)
# --target   run only this target (xm_import, module, picture, picture_built, sample_stream,
#            wav, compare_wav, xm_compare, flash_video, raw_frame); repeatable
#
# A deep run of one target: tests/fuzz/run.sh --target module --seconds 1800 --runs 1000000
#
# Corpora: BUILD/corpus/<target>/ collects what the runs find (never in the repository);
# the seeds written by fuzz-seeds, tests/fuzz/regressions/<target>/ (inputs that once
# failed) and, for the importer and xm-compare's readers, the songs in ../shared/modules
# are read where they lie.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="$src/build/fuzz"
seconds=8
extra=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --target) targets+=("$2"); shift 2 ;;
    --runs) extra+=(-runs="$2"); shift 2 ;;
    --max-len) extra+=(-max_len="$2"); shift 2 ;;  # given after the default, so it wins
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(xm_import module picture picture_built sample_stream wav compare_wav xm_compare flash_video raw_frame)
modules="$src/../shared/modules"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRELVIN_FUZZ=ON \
    -DTRELVIN_TESTS=OFF -DTRELVIN_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_all -j 2 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

seeds="$build/seeds"
if [ ! -f "$seeds/.done" ] || [ "$build/bin/fuzz-seeds" -nt "$seeds/.done" ]; then
  rm -rf "$seeds"
  if [ -d "$modules" ]; then
    "$build/bin/fuzz-seeds" "$seeds" "$modules"
  else
    "$build/bin/fuzz-seeds" "$seeds"
  fi
  touch "$seeds/.done"
fi

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  [ -d "$src/tests/fuzz/regressions/$t" ] && dirs+=("$src/tests/fuzz/regressions/$t")
  # xm-compare's WAV reader starts from the encoder's WAV seeds.
  [ "$t" = compare_wav ] && dirs+=("$seeds/wav")
  # xm-compare's readers take songs and module images alike.
  [ "$t" = xm_compare ] && dirs+=("$seeds/xm_import" "$seeds/module")
  { [ "$t" = xm_import ] || [ "$t" = xm_compare ]; } && [ -d "$modules" ] && dirs+=("$modules")
  [ "$t" = picture ] && dirs+=("$src/content/pictures")
  flags=(-timeout=20 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1)
  # Mutated inputs as large as the largest input there is (libFuzzer's own guess stops at
  # 1 MiB, short of the largest real song), and at least 16 KiB, room for the built
  # pictures' pixels; --max-len, given after, overrides.
  largest=$(find "${dirs[@]}" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -1)
  [ "${largest:-0}" -lt 16384 ] && largest=16384
  flags+=(-max_len="$largest")
  # A long run keeps its own log, so that the short run of the test suite beside it does
  # not write over it.
  # Each built picture takes zlib's buffers twice over (writing it, reading it back); with
  # AddressSanitizer's usual quarantine of freed memory they would hold gigabytes.
  asan="${ASAN_OPTIONS:-}"
  [ "$t" = picture_built ] && asan="quarantine_size_mb=32${asan:+:$asan}"
  log="$build/$t.log"
  [ "$seconds" -gt 60 ] && log="$build/$t.deep.log"
  start=$(date +%s)
  # Every input of every corpus, whole, once; then the fuzzing time on the writable corpus
  # and the seeds.
  ok=yes
  ASAN_OPTIONS="$asan" "$build/bin/fuzz_$t" "${flags[@]}" -runs=0 "${dirs[@]}" >"$log" 2>&1 || ok=""
  replayed=$(grep -E '^#[0-9]+.*INITED' "$log" | tail -1 | sed -E 's/^#([0-9]+).*/\1/')
  if [ -n "$ok" ] && [ "$seconds" -gt 0 ]; then
    ASAN_OPTIONS="$asan" "$build/bin/fuzz_$t" "${flags[@]}" -max_total_time="$seconds" \
      ${extra[@]+"${extra[@]}"} "${dirs[@]}" >>"$log" 2>&1 || ok=""
  fi
  if [ -n "$ok" ]; then
    stats=$(grep -E '^#[0-9]+.*(DONE|INITED)' "$log" | tail -1 | sed 's/  */ /g')
    echo "fuzz_$t: ok in $(( $(date +%s) - start )) s: ${replayed:-?} corpus inputs run whole; $stats"
  else
    echo "fuzz_$t: FAILED (log $log, inputs in $artifacts):" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|deadly signal|timeout|exiting' "$log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
