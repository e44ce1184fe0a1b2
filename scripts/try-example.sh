#!/usr/bin/env bash
# Checks and translates one design of examples/ in a scratch folder and shows
# the BLIF.
# Usage: scripts/try-example.sh NAME   (default: counter)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-counter}
src="$top/examples/$name"
[ -d "$src" ] || { echo "no example named $name in examples/" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/* "$work"/
cd "$work"
echo "---- kestrane-check $name.txt"
"$top/build/src/checker/kestrane-check" "$name.txt" || echo "(status $?)"
"$top/build/src/driver/kestrane" "$name.txt" "$name.blif"
echo "---- $name.blif"
cat "$name.blif"
echo
