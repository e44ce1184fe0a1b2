#!/usr/bin/env bash
# Builds and runs every test: a release build; a scratch build with a new
# storage kind; the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer with libstdc++'s string of either ABI and with
# libc++, whose strings the fast paths treat each in their own way, and
# with the record loop in its plain form; the fuzz target's kept findings
# and corpus on the older ABI; then a short fuzzing run. JOBS caps the
# parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
# A 29th storage kind as one line of its table builds and passes all but
# the tests it must fail.
JOBS=$jobs bash scripts/try-new-kind.sh "$PWD/build-new-kind"

sanitized() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON \
    -DKESTRANE_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" -j "$jobs" \
    --output-on-failure
}
sanitized build-asan
# The installed GoogleTest is built for the default library and ABI: the
# other two compile its sources with their own flags.
gtest_source=/usr/src/googletest
old_abi=-D_GLIBCXX_USE_CXX11_ABI=0
# This one also runs the queued records through the plain switch.
sanitized build-old-abi -DCMAKE_CXX_FLAGS="$old_abi" \
  -DKESTRANE_GTEST_SOURCE="$gtest_source" -DKESTRANE_RECORD_SWITCH=ON
sanitized build-libcxx -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DKESTRANE_GTEST_SOURCE="$gtest_source"

if [ -f fuzz/ci.sh ]; then
  FUZZ_SECONDS=0 FUZZ_BUILD=build-fuzz-old-abi FUZZ_CXX_FLAGS="$old_abi" \
    JOBS=$jobs bash fuzz/ci.sh
  # A short, bounded fuzzing run: a new crash fails the build.
  JOBS=$jobs bash fuzz/ci.sh
fi
