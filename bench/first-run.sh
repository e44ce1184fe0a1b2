#!/usr/bin/env bash
# Times the README's first command (build the two programs, try an example)
# and the test command from a clean clone of the committed tree, pinned to
# the given cores. Nothing is asserted: the times are printed.
# Usage: bench/first-run.sh [--cores 0,1] [--tests] [--commit REV]
#                           [--command 'FIRST COMMAND']
# --command times another first command (an older README's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=0,1
tests=0
commit=HEAD
first=
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift ;;
    --tests) tests=1 ;;
    --commit) commit=$2; shift ;;
    --command) first=$2; shift ;;
    *) echo "usage: bench/first-run.sh [--cores LIST] [--tests] [--commit REV]" \
         "[--command CMD]" >&2
       exit 2 ;;
  esac
  shift
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/tree"
git -C "$work/tree" checkout -q "$commit"
cd "$work/tree"
# The first command as the README writes it.
if [ -z "$first" ]; then
  first=$(grep -A2 '<!-- test: first run -->' README.md | tail -1 | sed 's/^    //')
fi
echo "first command: $first"
seconds() { echo $((($2 - $1) / 1000000000)).$(((($2 - $1) / 100000000) % 10)); }
start=$(date +%s%N)
taskset -c "$cores" bash -c "$first" >"$work/first.log" 2>&1 ||
  { tail -20 "$work/first.log"; exit 1; }
end=$(date +%s%N)
echo "first command on cores $cores: $(seconds "$start" "$end") s"
if [ "$tests" = 1 ]; then
  rm -rf build
  start=$(date +%s%N)
  taskset -c "$cores" bash scripts/test-all.sh >"$work/tests.log" 2>&1 ||
    { tail -30 "$work/tests.log"; exit 1; }
  end=$(date +%s%N)
  echo "test command on cores $cores: $(seconds "$start" "$end") s"
fi
