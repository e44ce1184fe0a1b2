#!/usr/bin/env bash
# Checks and translates one design of examples/ in a scratch folder and shows
# the BLIF, each part under a line that names the program it comes from.
# Usage: scripts/try-example.sh [NAME]   (default: counter)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-counter}
src="$top/examples/$name"
[ -d "$src" ] || { echo "no example named $name in examples/" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/* "$work"/
cd "$work"
echo "---- kestrane-check $name.txt (the design checker's report):"
status=0
report=$("$top/build/src/checker/kestrane-check" "$name.txt" 2>&1) || status=$?
if [ -n "$report" ]; then
  printf '%s\n' "$report"
else
  echo "(kestrane-check found nothing to report)"
fi
[ "$status" = 0 ] || echo "(kestrane-check exit status $status)"
echo "---- kestrane $name.txt $name.blif (the translator's messages):"
"$top/build/src/driver/kestrane" "$name.txt" "$name.blif"
echo "---- $name.blif (the netlist):"
cat "$name.blif"
echo
