#!/usr/bin/env bash
# Times the translator on generated inputs, side by side with copying the
# same bytes and with a floor program that does the least a translator
# must, and counts the instructions per input byte of both under callgrind;
# prints a table of each. See bench/README.md.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [--quick | --full] [--runs N] [--size SIZE]
                    [--large-size SIZE] [--only NAME,...] [--seed N]
                    [--names N] [--scratch DIR] [--build DIR] [--no-build]
                    [--kestrane FILE] [--cores N | --cores LIST]
                    [--no-instructions | --no-timing] [--count-size SIZE]
  --quick        the inputs of about 24 MB (default)
  --full         also the ordinary-statement input of 1 GB
  --runs N       timed runs per input; the median is shown (default 5;
                 at least 20 for the empty input)
  --size SIZE    size of the generated inputs (default 24M; K, M, G are
                 powers of 1000); the combinational design and comb-crlf,
                 its copy with CR LF line ends, then also follow SIZE
                 instead of its 300,000 equations
  --large-size SIZE   size of the --full input (default 1G)
  --only NAMES   only these inputs (empty, combinational, storage, comments,
                 long-names, deep, wide, ordinary, ordinary-large,
                 crafted-clocks, random-clocks, flipped-clocks, crafted-inputs,
                 random-inputs)
  --names N      distinct names in the crafted and random inputs
                 (default 100000)
  --seed N       generator seed (default 1)
  --scratch DIR  where inputs and outputs go (default $TMPDIR/kestrane-bench
                 or /tmp/kestrane-bench); inputs are kept and reused
  --build DIR    Release build directory (default build-bench in the tree)
  --no-build     use the build directory as it is
  --kestrane FILE  measure this translator instead of the build's own
  --cores N      pin the translator and the floors alike to the first N
                 cores this shell may use; a LIST such as 0,1 or 4-7 (one
                 with a comma or a dash; 3-3 for core 3 alone) names them
  --no-instructions  skip the instruction counts
  --no-timing    only the instruction counts
  --count-size SIZE  size of the inputs whose instructions are counted
                 (default 2M)
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
full=0
runs=5
size=
large_size=1G
only=
seed=1
names=100000
scratch=${TMPDIR:-/tmp}/kestrane-bench
build=$root/build-bench
build_it=1
kestrane=
cores=
timing=1
instructions=1
count_size=2M

while [ $# -gt 0 ]; do
  case $1 in
    --quick) full=0 ;;
    --full) full=1 ;;
    --runs) runs=$2; shift ;;
    --size) size=$2; shift ;;
    --large-size) large_size=$2; shift ;;
    --only) only=,$2,; shift ;;
    --seed) seed=$2; shift ;;
    --names) names=$2; shift ;;
    --scratch) scratch=$2; shift ;;
    --build) build=$2; shift ;;
    --no-build) build_it=0 ;;
    --kestrane) kestrane=$2; shift ;;
    --cores) cores=$2; shift ;;
    --no-instructions) instructions=0 ;;
    --no-timing) timing=0 ;;
    --count-size) count_size=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

# The runs start in a scratch folder: every path given must hold there too.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build=$(absolute "$build")
scratch=$(absolute "$scratch")
[ -n "${kestrane:-}" ] && kestrane=$(absolute "$kestrane")

if [ "$timing" = 0 ] && [ "$instructions" = 0 ]; then
  echo "--no-timing and --no-instructions leave nothing to do" >&2
  exit 2
fi

# The CPU numbers of a taskset list, one a line.
cpus_of() {
  tr ',' '\n' <<<"$1" | awk -F '[-:]' 'NF {
    last = (NF > 1) ? $2 : $1; step = (NF > 2) ? $3 : 1
    for (c = $1; c <= last; c += step) print c }'
}

# Pinning goes on kestrane_measure, whose children, the translator and cp
# alike, inherit it.
pin=()
# The instruction count of one thread runs on the first core this shell
# may use.
one_core=()
if command -v taskset >/dev/null; then
  one_core=(taskset -c "$(cpus_of "$(taskset -pc $$ | sed 's/.*: *//')" | head -n 1)")
fi
if [ -n "$cores" ]; then
  command -v taskset >/dev/null || { echo "--cores needs taskset" >&2; exit 2; }
  if [[ $cores =~ ^[0-9]+$ ]]; then
    # The first N of the cores this shell may run on, which need not start
    # at 0 inside a container.
    allowed=$(taskset -pc $$ | sed 's/.*: *//')
    list=$(cpus_of "$allowed" | awk -v n="$cores" 'NR <= n' | paste -sd, -)
    if [ "$cores" -lt 1 ] || [ "$(cpus_of "$list" | wc -l)" -lt "$cores" ]; then
      echo "--cores $cores: this shell may use cores $allowed" >&2
      exit 2
    fi
    cores=$list
  elif ! [[ $cores =~ ^[0-9][0-9,:-]*$ ]] || [ -z "$(cpus_of "$cores")" ]; then
    usage >&2
    exit 2
  fi
  pin=(taskset -c "$cores")
  "${pin[@]}" true || exit 2
fi

if [ "$build_it" = 1 ]; then
  echo "building (Release) in $build ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" \
    --target kestrane kestrane_gen kestrane_measure kestrane_file_work \
    kestrane_floor >/dev/null
fi
kestrane=${kestrane:-$build/src/driver/kestrane}
gen=$build/bench/kestrane_gen
measure=$build/bench/kestrane_measure
file_work=$build/bench/kestrane_file_work
floor_program=$build/bench/kestrane_floor
for tool in "$kestrane" "$gen" "$measure" "$file_work" "$floor_program"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 2; }
done

inputs=$scratch/inputs
work=$scratch/work
mkdir -p "$inputs" "$work"
# No entity index: every run writes the same fallback header.
rm -f "$work"/*

# name, generator kind, generator amount
cases=("empty - -")
if [ -n "$size" ]; then
  combinational_amount=--size:$size
else
  combinational_amount=--count:300000
fi
cases+=("combinational combinational $combinational_amount"
  "comb-crlf comb-crlf $combinational_amount")
size=${size:-24M}
for kind in storage comments long-names deep; do
  cases+=("$kind $kind --size:$size")
done
cases+=("wide wide --count:1" "ordinary ordinary --size:$size")
# Names crafted to collide under an unkeyed hash, and random ones of the
# same shape beside them.
for kind in crafted-clocks random-clocks flipped-clocks crafted-inputs \
  random-inputs; do
  cases+=("$kind $kind --count:$names")
done
[ "$full" = 1 ] && cases+=("ordinary-large ordinary --size:$large_size")

# The input file of a case, made by the generator unless an up-to-date copy
# is there already.
input_of() {
  local name=$1 kind=$2 amount=$3
  if [ "$kind" = - ]; then
    : >"$inputs/empty.txt"
    echo "$inputs/empty.txt"
    return
  fi
  if [ "$kind" = comb-crlf ]; then
    # The same design as stored where a text file ends its lines with
    # carriage return plus line feed and ends with a byte 26.
    local lf stored
    lf=$(input_of combinational combinational "$amount")
    stored=${lf%.txt}-crlf.txt
    if [ ! -s "$stored" ] || [ "$lf" -nt "$stored" ]; then
      echo "storing $(basename "$lf") with CR LF line ends ..." >&2
      { sed 's/$/\r/' "$lf"; printf '\032'; } >"$stored.part"
      mv "$stored.part" "$stored"
    fi
    echo "$stored"
    return
  fi
  local option=${amount%%:*} value=${amount#*:}
  local file=$inputs/$kind-${option#--}$value-seed$seed.txt
  if [ ! -s "$file" ] || [ "$gen" -nt "$file" ]; then
    echo "generating $(basename "$file") ..." >&2
    "$gen" "$kind" "$option" "$value" --seed "$seed" "$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# a / b, 0 when b is 0.
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > 0) ? a / b : 0 }'; }

# The value of one key=value field of the measuring line.
field() {
  awk -v k="$1" '{ for (i = 1; i <= NF; i++) if (index($i, k "=") == 1)
    print substr($i, length(k) + 2) }'
}

if [ "$kestrane" = "$build/src/driver/kestrane" ]; then
  version=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')
else
  version=$kestrane
fi
pinning=
if [ -n "$cores" ]; then
  pinned=$(cpus_of "$cores" | sort -un | wc -l)
  pinning=", pinned to cores $cores ($pinned of $(nproc))"
fi
failed=0
combinational_ratio= empty_ratio= large_rss=
combinational_seconds= crlf_seconds=
files_ratio= system_ratio=

if [ "$timing" = 1 ]; then
  printf '\nkestrane %s, %s runs per input (median), %s cores%s\n' \
    "$version" "$runs" "$(nproc)" "$pinning"
  header='%-15s %8s %8s %10s %7s %7s %7s %8s %8s %8s %8s %8s %6s %6s %6s %7s\n'
  row='%-15s %8.2f %8.2f %10.4f %7.1f %7.4f %7.4f %8.4f %8.4f %8.4f %8.4f %8.4f %6.2f %6.2f %6.2f %7.1f\n'
  lines=()

  for c in "${cases[@]}"; do
    read -r name kind amount <<<"$c"
    case $only in "" | *,"$name",*) ;; *) continue ;; esac
    in=$(input_of "$name" "$kind" "$amount")
    bytes=$(stat -c %s "$in")
    echo "timing $name ($bytes bytes) ..." >&2

    # The copy floor: read the input once, write the body once and copy it
    # into the output, as the translator does through blif.tmp. Each sample
    # runs it right after the translator, so both meet the same load.
    if [ "$kind" = - ]; then
      floor=(cp "$in" in.copy)
    else
      floor=(cp "$in" in.copy --then cp out.blif body.copy
        --then cp body.copy out.copy)
    fi
    # The file-work floor: the same reads and writes of the same files,
    # sized from the output the translator has just written, with no
    # translation. Last the floor program, on the same input.
    # Start-up takes milliseconds: more runs steady its median.
    n=$runs
    [ "$kind" = - ] && [ "$n" -lt 20 ] && n=20
    result=$(cd "$work" && "${pin[@]}" "$measure" --runs "$n" \
      --remove out.blif --remove blif.tmp --remove in.copy \
      --remove body.copy --remove out.copy --remove work.blif \
      --remove floor.blif \
      "$kestrane" "$in" out.blif --versus "${floor[@]}" \
      --versus "$file_work" "$in" out.blif work.blif \
      --versus "$floor_program" "$in" floor.blif || true)
    status=$(field status <<<"$result")
    copy_status=$(field versus_status <<<"$result")
    files_status=$(field versus2_status <<<"$result")
    floor_status=$(field versus3_status <<<"$result")
    if [ "$status" != 0 ] || [ "$copy_status" != 0 ] ||
      [ "$files_status" != 0 ] || [ "$floor_status" != 0 ]; then
      what="exit status $status"
      [ "$status" = 0 ] && what="copy floor: exit status $copy_status"
      [ "$status" = 0 ] && [ "$copy_status" = 0 ] &&
        what="file-work floor: exit status $files_status"
      [ "$status" = 0 ] && [ "$copy_status" = 0 ] &&
        [ "$files_status" = 0 ] &&
        what="floor program: exit status $floor_status"
      lines+=("$(printf '%-15s %9.2f   FAILED: %s' "$name" \
        "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$what")")
      failed=1
      rm -f "$work"/*
      continue
    fi
    seconds=$(field median <<<"$result")
    user=$(field user <<<"$result")
    system=$(field sys <<<"$result")
    rss_kb=$(field maxrss_kb <<<"$result")
    out_bytes=$(stat -c %s "$work/out.blif")
    floor_seconds=$(field versus_median <<<"$result")
    floor_system=$(field versus_sys <<<"$result")
    files_seconds=$(field versus2_median <<<"$result")
    files_system=$(field versus2_sys <<<"$result")
    program_seconds=$(field versus3_median <<<"$result")
    rm -f "$work"/*

    ratio=$(quotient "$seconds" "$floor_seconds")
    per_files=$(quotient "$seconds" "$files_seconds")
    per_program=$(quotient "$seconds" "$program_seconds")
    mbps=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { print b / 1e6 / s }')
    lines+=("$(printf "$row" "$name" \
      "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
      "$(awk -v b="$out_bytes" 'BEGIN { print b / 1e6 }')" \
      "$seconds" "$mbps" "$user" "$system" "$floor_seconds" "$floor_system" \
      "$files_seconds" "$files_system" "$program_seconds" "$ratio" \
      "$per_files" "$per_program" \
      "$(awk -v k="$rss_kb" 'BEGIN { print k * 1024 / 1e6 }')")")
    case $name in
      combinational)
        combinational_ratio=$ratio
        combinational_seconds=$seconds
        files_ratio=$per_files
        system_ratio=$(quotient "$system" "$files_system")
        ;;
      comb-crlf) crlf_seconds=$seconds ;;
      empty) empty_ratio=$ratio ;;
      ordinary-large) large_rss=$rss_kb ;;
    esac
  done

  echo
  printf "$header" input "input MB" "BLIF MB" "kestrane s" "MB/s" "user s" \
    "sys s" "copy s" "copy sys" "files s" "file sys" "floor s" ratio /files \
    /floor "peak MB"
  printf '%s\n' "${lines[@]}"
  echo
  echo "MB = 10^6 bytes. kestrane s: wall time. MB/s: input bytes per second"
  echo "of it. user s, sys s: the translator's user and system time, which a"
  echo "busy machine disturbs less."
  echo "copy s, copy sys: the copy floor, cp of the input, then cp of the BLIF"
  echo "twice (its body passes through blif.tmp); for the empty input, one cp"
  echo "of an empty file."
  echo "files s, file sys: the file-work floor, kestrane_file_work, the"
  echo "translator's reads and writes of the same files with no translation."
  echo "floor s: the floor program, kestrane_floor, those file steps and the"
  echo "least work per byte a translator must do (not a translation)."
  echo "ratio: kestrane s / copy s; /files: kestrane s / files s; /floor:"
  echo "kestrane s / floor s. peak MB: largest resident set of any run of the"
  echo "translator (ru_maxrss)."
  echo
fi

# Instructions per input byte: the steady figure, the same on a busy machine
# and on a quiet one. One run pinned to one core translates on one thread;
# a second run, on the cores of the timing (all where not pinned), counts
# every thread of a translation in pieces, which callgrind runs one at a
# time. One run of the floor program on the same input gives its count
# beside.
instruction_lines=()
combinational_per_byte= worst_per_byte= worst_kind=
if [ "$instructions" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "valgrind not found: no instruction counts (--no-instructions)" >&2
  instructions=0
fi
if [ "$instructions" = 1 ]; then
  counts=$scratch/callgrind
  mkdir -p "$counts"
  for c in "${cases[@]}"; do
    read -r name kind amount <<<"$c"
    # The same kind at the same size as ordinary.
    [ "$name" = ordinary-large ] && continue
    case $only in "" | *,"$name",*) ;; *) continue ;; esac
    [ "$kind" != - ] && amount=--size:$count_size
    in=$(input_of "$name" "$kind" "$amount")
    bytes=$(stat -c %s "$in")
    echo "counting instructions on $name ($bytes bytes) ..." >&2
    rm -f "$counts"/*
    status=0
    (cd "$work" && "${one_core[@]}" valgrind --tool=callgrind \
      --callgrind-out-file="$counts/one" "$kestrane" "$in" out.blif \
      >/dev/null 2>"$counts/one-log") || status=$?
    rm -f "$work"/*
    [ "$status" = 0 ] && { (cd "$work" && "${pin[@]}" valgrind \
      --tool=callgrind --separate-threads=yes \
      --callgrind-out-file="$counts/out" "$kestrane" "$in" out.blif \
      >/dev/null 2>"$counts/log") || status=$?; }
    rm -f "$work"/*
    floor_status=0
    (cd "$work" && valgrind --tool=callgrind \
      --callgrind-out-file="$counts/floor" "$floor_program" "$in" floor.blif \
      >/dev/null 2>"$counts/floor-log") || floor_status=$?
    rm -f "$work"/*
    if [ "$status" != 0 ] || [ "$floor_status" != 0 ]; then
      what="exit status $status"
      [ "$status" = 0 ] && what="floor program: exit status $floor_status"
      instruction_lines+=("$(printf '%-15s %11d   FAILED: %s' \
        "$name" "$bytes" "$what")")
      failed=1
      continue
    fi
    floor_total=$(awk '/^totals:/ { n += $2 } END { printf "%.0f", n }' \
      "$counts/floor")
    total=$(awk '/^totals:/ { n += $2 } END { printf "%.0f", n }' \
      "$counts/one")
    # One file a thread.
    read -r pieces_total threads < <(awk '
      /^thread:/ { t = $2 }
      /^totals:/ { if (!(t in n)) threads++; n[t] += $2; total += $2 }
      END { printf "%.0f %d\n", total, threads }' "$counts"/out-*)
    per_byte=- floor_per_byte=- pieces_per_byte=-
    if [ "$bytes" -gt 0 ]; then
      per_byte=$(awk -v i="$total" -v b="$bytes" \
        'BEGIN { printf "%.1f", i / b }')
      pieces_per_byte=$(awk -v i="$pieces_total" -v b="$bytes" \
        'BEGIN { printf "%.1f", i / b }')
      floor_per_byte=$(awk -v i="$floor_total" -v b="$bytes" \
        'BEGIN { printf "%.1f", i / b }')
      if [ -z "$worst_per_byte" ] || awk -v a="$per_byte" \
        -v b="$worst_per_byte" 'BEGIN { exit !(a > b) }'; then
        worst_per_byte=$per_byte
        worst_kind=$name
      fi
    fi
    [ "$name" = combinational ] && combinational_per_byte=$per_byte
    instruction_lines+=("$(printf '%-15s %11d %13d %9s %9s %9s %7d' \
      "$name" "$bytes" "$total" "$per_byte" "$pieces_per_byte" \
      "$floor_per_byte" "$threads")")
  done
  rm -f "$counts"/*

  printf '\nkestrane %s, instructions under callgrind\n' "$version"
  printf '%-15s %11s %13s %9s %9s %9s %7s\n' input "input bytes" \
    instructions "per byte" "pieces/B" "floor/B" threads
  printf '%s\n' "${instruction_lines[@]}"
  echo
  echo "instructions: one run of the translator pinned to one core, start-up"
  echo "included; per byte: instructions / input bytes; pieces/B: the same"
  echo "of all threads of a run on the cores of the timing, where an input"
  echo "of more than 512 KiB is translated in pieces; threads: of that run;"
  echo "floor/B: one run of the floor program on the same input."
  echo
fi

verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "not met" }'; }
if [ -n "$combinational_ratio" ]; then
  # On one core the actions run on the parse thread; on two the second
  # thread has a core of its own.
  files_limit=
  case ${pinned:-all} in
    all) where= limit=1.8 ;;
    1) where="pinned to one core, " limit=2.0 files_limit=2.4 ;;
    2) where="pinned to two cores, " limit=1.5 ;;
    4) where="pinned to four cores, " limit=1.3 ;;
    *) where="pinned to $pinned cores, " limit= ;;
  esac
  if [ -n "$limit" ]; then
    printf 'goal: %scombinational design within %sx the copy floor: %.2fx (%s)\n' \
      "$where" "$limit" "$combinational_ratio" \
      "$(verdict "$combinational_ratio" "$limit")"
  else
    printf '%scombinational design: %.2fx the copy floor (no goal)\n' \
      "$where" "$combinational_ratio"
  fi
  if [ -n "$files_limit" ]; then
    printf 'goal: %scombinational design within %sx the file-work floor: %.2fx (%s)\n' \
      "$where" "$files_limit" "$files_ratio" \
      "$(verdict "$files_ratio" "$files_limit")"
  fi
  printf 'goal: %ssystem time of the combinational design within 1.15x the file-work floor'"'"'s: %.2fx (%s)\n' \
    "$where" "$system_ratio" "$(verdict "$system_ratio" 1.15)"
fi
if [ -n "$combinational_seconds" ] && [ -n "$crlf_seconds" ]; then
  slower=$(awk -v c="$crlf_seconds" -v l="$combinational_seconds" \
    'BEGIN { print (c / l - 1) * 100 }')
  printf 'goal: CR LF copy at most 5%% slower than the combinational design: %+.1f%% (%s)\n' \
    "$slower" "$(verdict "$slower" 5)"
fi
if [ -n "$empty_ratio" ]; then
  printf 'goal: empty input within 2.0x cp of an empty file: %.2fx (%s)\n' \
    "$empty_ratio" "$(verdict "$empty_ratio" 2.0)"
fi
if [ -n "$large_rss" ]; then
  printf 'goal: peak memory at most 8 MB on %s of ordinary statements: %.1f MB (%s)\n' \
    "$large_size" "$(awk -v k="$large_rss" 'BEGIN { print k * 1024 / 1e6 }')" \
    "$(awk -v k="$large_rss" 'BEGIN { print (k * 1024 <= 8e6) ? "met" : "not met" }')"
fi
if [ -n "$combinational_per_byte" ]; then
  printf 'goal: combinational design at most 25 instructions per input byte: %s (%s)\n' \
    "$combinational_per_byte" "$(verdict "$combinational_per_byte" 25)"
fi
if [ -n "$worst_per_byte" ]; then
  printf 'goal: no input above 40 instructions per input byte: %s on %s (%s)\n' \
    "$worst_per_byte" "$worst_kind" "$(verdict "$worst_per_byte" 40)"
fi
exit "$failed"
