#!/usr/bin/env bash
# Builds the fuzz targets fuzz_translate and fuzz_check with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz
# or in FUZZ_BUILD, with FUZZ_CXX_FLAGS added to the compiler's flags (such
# as -D_GLIBCXX_USE_CXX11_ABI=0 for libstdc++'s older string).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="${FUZZ_CXX_FLAGS:-}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzz_translate fuzz_check
