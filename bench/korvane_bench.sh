#!/usr/bin/env bash
# Times korvane on the largest job its limits allow: 20 components of 1999
# points, an efficacy table of 1999 points and an output grid of 1999 points.
# Usage: bench/korvane_bench.sh [path/to/korvane]
# Without an argument a release build (default, then demo) is used, else the test build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
korvane=${1:-}
if [ -z "$korvane" ]; then
  for build in default demo test; do
    candidate=$top/build/$build/korvane/korvane
    [ -x "$candidate" ] && korvane=$candidate && break
  done
fi
[ -x "${korvane:-}" ] || { echo "korvane not found: build it first (cmake --workflow --preset demo) or name it" >&2; exit 1; }
korvane=$(cd "$(dirname "$korvane")" && pwd)/$(basename "$korvane")
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Steps of 0.25 nm are exact in binary, so the grid holds exactly 1999 points.
awk 'BEGIN { print "# efficacy"; for (i = 0; i < 1999; i++) { x = 300 + i * 0.25; printf "%.2f %.6f\n", x, 683 * exp(-((x - 555) / 60) ^ 2) } }' > eff.dat
for k in $(seq 1 20); do
  awk -v k="$k" 'BEGIN { print "# component " k; for (i = 0; i < 1999; i++) { x = 300 + i * 0.25; printf "%.2f %.6f\n", x, 1 + sin(x / (10 + k)) } }' > "c$k.spc"
done
{
  echo "largest job"
  echo "BENCH"
  echo "out.spc"
  echo "eff.dat"
  echo "300 799.5"
  echo "20"
  for k in $(seq 1 20); do echo "$k c$k.spc"; done
} > job.dat

/usr/bin/time -v "$korvane" job.dat < /dev/null > console.txt 2> time.txt
grep -q "^1999 points successfully written$" console.txt || { echo "unexpected run:"; cat console.txt; exit 1; }
echo "korvane, 20 components x 1999 points, efficacy 1999 points, grid 1999 points:"
grep -E "Elapsed \(wall clock\)|Maximum resident set size" time.txt
