#!/usr/bin/env bash
# Adds a 29th storage kind, as one line of src/language/storage_kinds.def
# and its reading, one line of storage_readings.def, to a scratch copy of
# the tree, builds it, rewrites the generated blocks and the shipped cells
# as a developer would (the docs target; docs-synthesis where Yosys is
# installed) and runs the tests. Every test must pass, and a statement of
# the new kind must translate to its cell. Usage:
# scripts/try-new-kind.sh [SCRATCH_DIR]; JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kestrane-new-kind.XXXXXX")}
# A fresh copy each time; the build beside it is reused.
rm -rf "$scratch/src"
mkdir -p "$scratch/src"

# The tree as it stands, committed or not.
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$scratch/src"

# A latch of the same logic as LATCH_C_HIGH_D under a pragma of its own.
def=$scratch/src/src/language/storage_kinds.def
sed -i '/^#undef STORAGE_KIND/i\
STORAGE_KIND(LATCH_D_C_HIGH, "latch(D,C_high)", "L_D_ah", "d c q", 3, "i1 = i2* \& i3* ; i4 = i5 \& !i6 ; i7* = i8 | (!i9 \& i10) ;")' "$def"
grep -c '^STORAGE_KIND' "$def"
# Its reading, the second line a kind needs, put first: the readings are
# joined to the kinds by token name, not by position.
readings=$scratch/src/src/language/storage_readings.def
sed -i '0,/^STORAGE_READING(/{/^STORAGE_READING(/i\
STORAGE_READING(LATCH_D_C_HIGH, "n1 d c n4 c d q n1 n4 q", latch, c, high, none, none)
}' "$readings"
grep -c '^STORAGE_READING' "$readings"

cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
  -DKESTRANE_TESTS=ON >"$scratch/configure.log"
cmake --build "$scratch/build" -j "$jobs" >"$scratch/build.log" 2>&1 || {
  tail -n 40 "$scratch/build.log"
  echo "new kind: the build fails" >&2
  exit 1
}
# The README's and the man page's generated blocks and the library's
# shipped copies, written again for the new kind.
docs=docs
if command -v yosys >/dev/null; then docs=docs-synthesis; fi
cmake --build "$scratch/build" --target "$docs" >"$scratch/docs.log" 2>&1 || {
  tail -n 20 "$scratch/docs.log"
  echo "new kind: the $docs target fails" >&2
  exit 1
}
grep '^docgen:' "$scratch/docs.log"
ctest --test-dir "$scratch/build" -j "$jobs" >"$scratch/test.log" 2>&1 || true
# The failures alone: the summary's count would read as a failed run.
failed=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Failed)$/\1/p' \
  "$scratch/test.log")
echo "new kind: scratch tree in $scratch"
if [ -n "$failed" ]; then
  echo "new kind: tests that fail:" $failed >&2
  exit 1
fi
# The new kind reached the program: a statement of it is one cell.
mkdir -p "$scratch/run"
printf '%s\n' '--latch(D,C_high)' 'x1 = d & le;' 'x2 = le & !d;' \
  'q = x1 | (!x2 & q);' >"$scratch/run/in.txt"
(cd "$scratch/run" && "$scratch/build/src/driver/kestrane" in.txt out.blif) \
  >/dev/null
if ! grep -qx '.subckt L_D_ah d=d c=le q=q' "$scratch/run/out.blif"; then
  echo "new kind: its statement is not translated to its cell" >&2
  exit 1
fi
echo "new kind: every test passes, and the kind is translated to its cell"
