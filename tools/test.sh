#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build with its unit and
# end-to-end tests, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASMOK_SANITIZE=ON -DBRASMOK_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash tools/with-xvfb.sh \
  ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
bash tools/with-xvfb.sh \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 -L unit

if command -v clang++ >/dev/null 2>&1 && ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRASMOK_FUZZ=ON -DBRASMOK_TESTS=OFF -DBRASMOK_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  for f in tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$f" .cpp)"
    corpus="tests/fuzz/corpus/${name%_fuzz}"
    # New inputs go to the work folder's corpus; the checked-in seeds are only read.
    mkdir -p "build-fuzz/work/$name/corpus"
    echo "fuzz: $name"
    (cd "build-fuzz/work/$name" && ASAN_OPTIONS="detect_leaks=1" \
      ../../"$name" -runs="${BRASMOK_FUZZ_RUNS:-20000}" -max_len=4096 -seed=1 corpus \
      $( [ -d "../../../$corpus" ] && echo "../../../$corpus" ) >fuzz.log 2>&1) \
      || { tail -n 40 "build-fuzz/work/$name/fuzz.log"; exit 1; }
  done
fi
echo "tests: all passed"
