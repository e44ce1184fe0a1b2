#!/usr/bin/env bash
# Draws one design of examples/ as Yosys' show lays it out with Graphviz:
# translates it in a scratch folder, removes the two lines Yosys does not
# know (.search and .clock) and writes the drawing as SVG.
# Usage: scripts/draw-example.sh [NAME [OUTPUT]]
#   NAME defaults to counter, OUTPUT to NAME.svg in the current directory.
#   The README's drawing is made again with
#   scripts/draw-example.sh counter examples/counter/counter.svg
#   KESTRANE names the translator (default: build/src/driver/kestrane).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-counter}
src="$top/examples/$name"
[ -d "$src" ] || { echo "no example named $name in examples/" >&2; exit 1; }
out=${2:-$name.svg}
case $out in /*) ;; *) out="$PWD/$out" ;; esac
kestrane=${KESTRANE:-$top/build/src/driver/kestrane}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/* "$work"/
cd "$work"
"$kestrane" "$name.txt" "$name.blif" >kestrane.log 2>&1 ||
  { cat kestrane.log >&2; exit 1; }
grep -v -e '^\.search ' -e '^\.clock ' "$name.blif" >yosys.blif
# show also writes the layout for dot beside the drawing; only the drawing
# is kept.
yosys -q -p "read_blif yosys.blif; show -format svg -prefix $name" \
  >yosys.log 2>&1 || { cat yosys.log >&2; exit 1; }
cp "$name.svg" "$out"
