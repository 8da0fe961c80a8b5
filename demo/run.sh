#!/usr/bin/env bash
# Runs HURP6 on the bundled example deck in a folder of the build, then shows the accepted
# cells under a heading that names their columns.  Usage: demo/run.sh [build folder]
# (default: build; a relative folder is taken from the current one, as make passes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_arg=${1:-build}
deck="$root/zone/testdata/demo/HURP6.DAT"
if ! build=$(cd "$build_arg" 2>/dev/null && pwd) || [ ! -x "$build/zone/HURP6" ]; then
  echo "demo: no HURP6 in the build folder $build_arg (build it with 'make' or 'make demo')" >&2
  exit 1
fi
exe="$build/zone/HURP6"

# The outputs stay in the build folder, out of the source tree.
out="$build/demo"
rm -rf "$out"
mkdir -p "$out"
cp "$deck" "$out/HURP6.DAT"

echo "== The deck: $deck =="
echo "   (two problems: a tetragonal pattern as 2-theta with one trial lattice, then the same"
echo "    pattern as d-values, to be indexed from the lines alone; see docs/hurp6.md)"
cat "$deck"
echo
echo "== Running: HURP6 DEMO in $out =="
cd "$out"
"$exe" DEMO
echo
echo "== HURP6.SUM: the accepted cells, each problem's best first (columns: docs/summary-line.md) =="
# The run log holds the summary heading, the one record that starts with I20.
grep -m1 '^I20 ' HURP6.LOG || true
cat HURP6.SUM
echo
echo "The listing (HURP6.OUT), short listing (HURP6.SHT), run log (HURP6.LOG) and summary"
echo "(HURP6.SUM) are in $out"
