#!/usr/bin/env bash
# Runs HURP6 on the bundled example pattern in a scratch folder and shows its summary.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
deck="$root/zone/testdata/demo/HURP6.DAT"
exe="$root/$build/zone/HURP6"
if [ ! -x "$exe" ] || [ ! -f "$deck" ]; then
  echo "HURP6 or its example deck is not built yet; nothing to run."
  exit 0
fi
out="$root/demo/out"
rm -rf "$out"
mkdir -p "$out"
cp "$deck" "$out/HURP6.DAT"
cd "$out"
"$exe" DEMO
echo
echo "== HURP6.SUM (the accepted cells, best first) =="
cat HURP6.SUM
echo
echo "Listing, short listing and run log are in $out"
