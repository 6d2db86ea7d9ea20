#!/usr/bin/env bash
# Sets up, builds and runs every test:
#  1. the release build with its unit and end-to-end tests;
#  2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#     with leak checks; the leaks of system libraries are named in
#     tools/lsan.supp (nothing of ours may be);
#  3. the tests that start the audio thread under ThreadSanitizer;
#  4. every fuzz target tests/fuzz/*_fuzz.cpp for a fixed time, several at
#     once, each from the same seed and its checked-in corpus, so that a run
#     can be repeated.
# BRASMOK_FUZZ_SECONDS (30) is the time per target, BRASMOK_FUZZ_SEED (1) the
# seed, BRASMOK_FUZZ_JOBS (half the processors) how many run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs="$(nproc)"
started=$SECONDS

stage() {
  echo "tests: $1 ($((SECONDS - started)) s)"
}

stage "building"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASMOK_SANITIZE=ON -DBRASMOK_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASMOK_TSAN=ON -DBRASMOK_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"

stage "release build: unit and end-to-end tests"
bash tools/with-xvfb.sh \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The programs that end-to-end tests start inherit these settings.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
stage "AddressSanitizer: unit tests"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1" bash tools/with-xvfb.sh \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L unit
# The program unloads the GL driver before the leak check, which would leave
# the driver's own allocations unreachable and their frames without a
# module: the programs the tests start keep it loaded (the sanitizer's
# runtime first, as it requires).
stage "AddressSanitizer: end-to-end tests"
preload="$(ldd build-asan/brasmok | awk '/libasan/ {print $3; exit}')"
glapi="$(readlink -f "$(ldconfig -p | awk '/libglapi\.so\.0 / {print $NF; exit}')")"
for lib in "$glapi" "${glapi%/*}/dri/swrast_dri.so"; do
  [ -n "$lib" ] && [ -f "$lib" ] && preload="$preload $lib"
done
BRASMOK_TEST_PRELOAD="$preload" ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1" \
  bash tools/with-xvfb.sh \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L e2e

# A report makes the process exit with 66, which fails the test.
stage "ThreadSanitizer: the tests that start the audio thread"
TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp" bash tools/with-xvfb.sh \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 \
  -R '^(SoundTest|SoundResourceTest|ClientSoundTest|SystemAudioTest|E2ESound)\.'

fuzz_one() {
  local name="$1"
  local work="build-fuzz/work/$name"
  local corpus="tests/fuzz/corpus/${name%_fuzz}"
  local seeds=""
  # New inputs go to the work folder's corpus, emptied first; the checked-in seeds are only read.
  rm -rf "$work"
  mkdir -p "$work/corpus"
  [ -d "$corpus" ] && seeds="../../../$corpus"
  # Zone blocks stay reachable, so libFuzzer's leak check after each input
  # finds nothing of ours and spends most of the time scanning the world's
  # static pools; the targets check their zones themselves.
  if (cd "$work" && ASAN_OPTIONS="quarantine_size_mb=64" ../../"$name" -max_total_time="$FUZZ_SECONDS" \
      -seed="$FUZZ_SEED" -max_len=4096 -timeout=60 -detect_leaks=0 -artifact_prefix=./ -print_final_stats=1 \
      corpus $seeds >fuzz.log 2>&1); then
    echo "fuzz: $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz.log" | grep -o '[0-9]*$') runs"
    return 0
  fi
  tail -n 40 "$work/fuzz.log"
  echo "fuzz: $name FAILED; the input is in $work; run it again with: (cd $work && ../../$name <input>)"
  return 1
}

if command -v clang++ >/dev/null 2>&1 && ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  stage "fuzz targets"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASMOK_FUZZ=ON -DBRASMOK_TESTS=OFF -DBRASMOK_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  export FUZZ_SECONDS="${BRASMOK_FUZZ_SECONDS:-30}"
  export FUZZ_SEED="${BRASMOK_FUZZ_SEED:-1}"
  export -f fuzz_one
  # Every target found, so that one added needs no line here.
  for f in tests/fuzz/*_fuzz.cpp; do basename "$f" .cpp; done |
    xargs -P "${BRASMOK_FUZZ_JOBS:-$(( jobs > 1 ? jobs / 2 : 1 ))}" -I{} bash -c 'fuzz_one "$1"' _ {} ||
    { echo "tests: a fuzz target failed"; exit 1; }
fi
stage "all passed"
