#!/bin/sh
# The design checker beside the translator on the same designs: wall time,
# CPU time and peak resident set of each (/usr/bin/time), on one core, for
# designs of 1, 20 and 100 MB of equations over a few thousand inputs, of
# names all new, 100 MB of zero bytes, and 100,000 and 200,000 flip-flops
# whose sets and resets race their clocks; ratio is the checker's CPU time
# over the translator's. Nothing here is a test: no figure is asserted.
#
#   bench/check.sh [--build DIR] [--scratch DIR] [--runs N] [--sizes "1M 20M"]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
scratch=${TMPDIR:-/tmp}/kestrane-check-bench
runs=3
sizes="1M 20M 100M"
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --scratch) scratch=$2; shift ;;
    --runs) runs=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    *) echo "usage: bench/check.sh [--build DIR] [--scratch DIR] [--runs N] [--sizes LIST]" >&2
       exit 2 ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BENCH=ON \
  >/dev/null
cmake --build "$build" --target kestrane kestrane-check kestrane_gen \
  -j8 >/dev/null
gen=$build/bench/kestrane_gen
check=$build/src/checker/kestrane-check
kestrane=$build/src/driver/kestrane

mkdir -p "$scratch/work"
inputs=
for size in $sizes; do
  for kind in combinational fresh-names; do
    in=$scratch/$kind-$size.txt
    [ -f "$in" ] || "$gen" "$kind" --size "$size" "$in"
    inputs="$inputs $in"
  done
done
zeros=$scratch/zeros-100M.txt
[ -f "$zeros" ] || head -c 100000000 /dev/zero >"$zeros"
inputs="$inputs $zeros"
# Racing sets and resets on long chains: twice the elements should take
# about twice the time.
for count in 100K 200K; do
  in=$scratch/racing-resets-$count.txt
  [ -f "$in" ] || "$gen" racing-resets --count "$count" "$in"
  inputs="$inputs $in"
done

# One run under /usr/bin/time: "wall cpu peak_kb"; the checker's status is
# its report's (1 after a warning), so none is taken for a failure.
timed() {
  /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$scratch/time" | awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }'
}
# The fastest of the runs, and the largest peak.
best() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f out.blif blif.tmp
    timed "$@"
    i=$((i + 1))
  done | sort -n | awk 'NR == 1 { w = $1; c = $2 } $3 > m { m = $3 }
                        END { print w, c, m }'
}

# One core: the translator's second thread is then not started either.
core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
printf '%-26s %11s %8s %8s %10s %8s %8s %10s %6s\n' input bytes \
  check_s check_cpu check_kb kest_s kest_cpu kest_kb ratio
cd "$scratch/work"
for in in $inputs; do
  set -- $(best taskset -c "$core" "$check" "$in")
  c=$1 cc=$2 ck=$3
  set -- $(best taskset -c "$core" "$kestrane" "$in" out.blif)
  k=$1 kc=$2 kk=$3
  ratio=$(awk -v a="$cc" -v b="$kc" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
  printf '%-26s %11d %8s %8s %10s %8s %8s %10s %6s\n' "$(basename "$in")" \
    "$(stat -c %s "$in")" "$c" "$cc" "$ck" "$k" "$kc" "$kk" "$ratio"
done
rm -f out.blif blif.tmp "$scratch/time"
