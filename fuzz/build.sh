#!/usr/bin/env bash
# Builds the fuzz targets build-fuzz/fuzz_translate and build-fuzz/fuzz_check
# with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_translate fuzz_check
