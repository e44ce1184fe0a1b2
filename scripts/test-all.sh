#!/usr/bin/env bash
# The test command, in two tiers.
#
#   scripts/test-all.sh            the fast tier: a release build and every
#                                  test at its ordinary size; the tests of a
#                                  tool that is not installed skip
#   scripts/test-all.sh --deep     the deep tier, which CI runs: the fast
#                                  tier with the long forms of its tests
#                                  (ctest label deep) and every tool; a
#                                  scratch build with a 29th storage kind;
#                                  the suite under AddressSanitizer and
#                                  UndefinedBehaviorSanitizer with
#                                  libstdc++'s string of either ABI (the
#                                  older one with the plain record loop) and
#                                  with libc++, the long forms in the first
#                                  of these only; the fuzz targets' kept
#                                  findings and corpus; a short fuzzing run
#   scripts/test-all.sh [--deep] --packages
#                                  prints the Debian packages the tier needs
#
# Each tier first checks what it needs and stops, naming the Debian package
# of whatever is missing, before it builds anything. JOBS caps the parallel
# jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

deep=false
list_packages=false
for arg in "$@"; do
  case $arg in
    --deep) deep=true ;;
    --packages) list_packages=true ;;
    *)
      echo "usage: scripts/test-all.sh [--deep] [--packages]" >&2
      exit 2
      ;;
  esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-test-all.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Whether a small C++ program builds: its source, the compiler, then the
# words that follow the source.
builds() {
  local source=$1 compiler=$2
  shift 2
  printf '%s\n' "$source" >"$scratch/probe.cpp"
  "$compiler" -x c++ "$scratch/probe.cpp" "$@" -o "$scratch/probe" \
    >/dev/null 2>&1
}
has() { command -v "$1" >/dev/null 2>&1; }
cmake_recent() {
  has cmake || return 1
  local version
  version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')
  [ "$(printf '%s\n3.25\n' "$version" | sort -V | head -n 1)" = 3.25 ]
}
gtest_probe() {
  has c++ && builds '#include <gtest/gtest.h>
int main(int c, char** v) { testing::InitGoogleTest(&c, v); return 0; }' \
    c++ -std=c++20 -pthread -lgtest
}
gcc_sanitizers() {
  has g++ && builds 'int main() { return 0; }' g++ \
    -fsanitize=address,undefined
}
clang_fuzzer() {
  has clang++ && builds 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    clang++ -fsanitize=fuzzer,address,undefined
}
libcxx() {
  has clang++ && builds '#include <string>
int main() { return std::string("x").size() == 1 ? 0 : 1; }' clang++ \
    -std=c++20 -stdlib=libc++
}
abc() { has berkeley-abc || has abc; }
icarus() { has iverilog && has vvp; }

# What each tier needs: the check, what it stands for, its Debian packages.
fast_needs=(
  "cmake_recent|CMake 3.25 or later|cmake"
  "has make|make|make"
  "has g++|a C++20 compiler|g++"
  "gtest_probe|GoogleTest|libgtest-dev"
)
# The interop tests' tools: the fast tier runs the tests of those that
# are there, the deep tier all of them.
tool_needs=(
  "abc|ABC|berkeley-abc"
  "has yosys|Yosys|yosys"
  "icarus|Icarus Verilog|iverilog"
  "has dot|Graphviz|graphviz"
  "has groff|groff|groff-base"
)
deep_needs=(
  "gcc_sanitizers|GCC's sanitizer runtimes|g++"
  "has clang++|clang|clang"
  "clang_fuzzer|libFuzzer and clang's sanitizer runtimes|libclang-rt-14-dev"
  "libcxx|libc++|libc++-14-dev libc++abi-14-dev"
  "test -f /usr/src/googletest/CMakeLists.txt|GoogleTest's sources|googletest"
)

needs=("${fast_needs[@]}")
if $deep; then needs+=("${tool_needs[@]}" "${deep_needs[@]}"); fi

if $list_packages; then
  for need in "${needs[@]}"; do echo "${need##*|}"; done | tr ' ' '\n' | sort -u
  exit 0
fi

missing=()
for need in "${needs[@]}"; do
  IFS='|' read -r check what packages <<<"$need"
  $check || missing+=("$what (Debian: $packages)")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-all: missing, so nothing was built:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
if ! $deep; then
  absent=()
  for need in "${tool_needs[@]}"; do
    IFS='|' read -r check what packages <<<"$need"
    $check || absent+=("$what (Debian: $packages)")
  done
  if [ ${#absent[@]} -gt 0 ]; then
    echo "test-all: not installed, so their tests skip:"
    printf '  %s\n' "${absent[@]}"
  fi
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=ON
cmake --build build -j "$jobs"
if ! $deep; then
  ctest --test-dir build -j "$jobs" --output-on-failure -LE deep
  exit 0
fi
ctest --test-dir build -j "$jobs" --output-on-failure

# A 29th storage kind as one line of its table builds and passes all but
# the tests it must fail.
JOBS=$jobs bash scripts/try-new-kind.sh "$PWD/build-new-kind"

# A sanitizer build: its folder, the ctest selection, then cmake's words.
sanitized() {
  local dir=$1 selection=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_SANITIZE=ON \
    -DKESTRANE_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" -j "$jobs" \
    --output-on-failure $selection
}
sanitized build-asan ""
# The installed GoogleTest is built for the default library and ABI: the
# other two compile its sources with their own flags.
gtest_source=/usr/src/googletest
old_abi=-D_GLIBCXX_USE_CXX11_ABI=0
# This one also runs the queued records through the plain switch.
sanitized build-old-abi "-LE deep" -DCMAKE_CXX_FLAGS="$old_abi" \
  -DKESTRANE_GTEST_SOURCE="$gtest_source" -DKESTRANE_RECORD_SWITCH=ON
sanitized build-libcxx "-LE deep" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DKESTRANE_GTEST_SOURCE="$gtest_source"

FUZZ_SECONDS=0 FUZZ_BUILD=build-fuzz-old-abi FUZZ_CXX_FLAGS="$old_abi" \
  JOBS=$jobs bash fuzz/ci.sh
# A short, bounded fuzzing run: a new crash fails the build.
JOBS=$jobs bash fuzz/ci.sh
