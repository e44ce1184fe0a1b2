#!/usr/bin/env bash
# A short, bounded fuzzing run: builds the target, replays every kept
# finding, then fuzzes from the corpus for a fixed time. A crash, a leak, a
# timeout or a run that leaves the wrong outcome fails it; the input that did
# it is kept in build-fuzz/findings/. With FUZZ_SECONDS=0 it replays the kept
# findings and the corpus and fuzzes nothing; FUZZ_BUILD and FUZZ_CXX_FLAGS
# go to fuzz/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-150}
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$PWD/$build ;; esac
check_seconds=${FUZZ_CHECK_SECONDS:-30}

bash fuzz/build.sh
target=$build/fuzz_translate
findings=$build/findings
mkdir -p "$findings"

# Every input writes a few files: a memory-backed folder runs faster.
base=${TMPDIR:-}
if [ -z "$base" ]; then
  base=/tmp
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
fi
work=$(mktemp -d "$base/kestrane-fuzz-ci.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The target makes its private working directory under TMPDIR.
export TMPDIR="$work"
# A fixed seed makes the run repeatable: the same tree meets the same inputs.
options=(-timeout=10 -rss_limit_mb=2048 -seed="${FUZZ_SEED:-1}"
  -artifact_prefix="$findings/")

shopt -s nullglob
kept=(fuzz/regressions/*)
if [ ${#kept[@]} -gt 0 ]; then
  echo "fuzz: replaying ${#kept[@]} kept findings"
  if ! "$target" "${options[@]}" "${kept[@]}" >"$work/replay.log" 2>&1; then
    tail -n 60 "$work/replay.log"
    echo "fuzz: a kept finding fails again" >&2
    exit 1
  fi
fi

if [ "$seconds" = 0 ]; then
  corpus=(fuzz/corpus/*)
  echo "fuzz: replaying ${#corpus[@]} inputs of the corpus"
  if ! "$target" "${options[@]}" "${corpus[@]}" >"$work/replay.log" 2>&1; then
    tail -n 60 "$work/replay.log"
    echo "fuzz: an input of the corpus fails" >&2
    exit 1
  fi
  exit 0
fi

# New inputs go to the first corpus folder, so the one in the repo stays
# as it is.
mkdir "$work/corpus"
echo "fuzz: fuzzing for $seconds s"
if ! "$target" "${options[@]}" -max_total_time="$seconds" \
    -dict=fuzz/kestrane.dict -print_final_stats=1 \
    "$work/corpus" fuzz/corpus >"$work/fuzz.log" 2>&1; then
  tail -n 80 "$work/fuzz.log"
  echo "fuzz: finding kept in $findings/" >&2
  exit 1
fi
# A log cut short would hide a report: it must end with the final stats.
if ! grep -qE '^stat::number_of_executed_units' "$work/fuzz.log"; then
  tail -n 20 "$work/fuzz.log"
  echo "fuzz: the log ends before libFuzzer's final stats" >&2
  exit 1
fi
echo "fuzz: whole log of $(wc -c <"$work/fuzz.log") bytes"

grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done' \
  "$work/fuzz.log" || true

# The checker over the same corpus, for a shorter time: it must not crash.
echo "fuzz: fuzzing the checker for $check_seconds s"
mkdir "$work/check-corpus"
if ! "$build/fuzz_check" "${options[@]}" -max_total_time="$check_seconds" \
    -dict=fuzz/kestrane.dict -print_final_stats=1 \
    "$work/check-corpus" fuzz/corpus fuzz/regressions >"$work/check.log" 2>&1; then
  tail -n 80 "$work/check.log"
  echo "fuzz: checker finding kept in $findings/" >&2
  exit 1
fi
if ! grep -qE '^stat::number_of_executed_units' "$work/check.log"; then
  tail -n 20 "$work/check.log"
  echo "fuzz: the checker's log ends before libFuzzer's final stats" >&2
  exit 1
fi
grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done' \
  "$work/check.log" || true
