#!/usr/bin/env bash
# Whole-process timing: from starting the headless app to its first frame of the title
# scene (the process then ends; the figure includes that). Prints the median of N runs.
# Usage: bench/launch.sh [RUNS]   (needs build/bin/quillet)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-30}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
echo "frames 1" > "$WORK/script.txt"
echo '{"network": "none"}' > "$WORK/config.json"
times=()
for _ in $(seq "$RUNS"); do
  rm -rf "$WORK/data"
  start=$(date +%s%N)
  "$ROOT/build/bin/quillet" --headless --scene 1_Title --script "$WORK/script.txt" \
    --data-dir "$WORK/data" --cache-dir "$WORK/cache" --config "$WORK/config.json" 2>/dev/null
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$(( RUNS / 2 ))]}
echo "launch to first title frame (whole process), median of $RUNS: $(( median / 1000 )).$(( (median % 1000) / 100 )) ms (min $(( sorted[0] / 1000 )) ms, max $(( sorted[RUNS-1] / 1000 )) ms)"
