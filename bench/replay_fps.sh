#!/usr/bin/env bash
# The replay tool's own frames-per-second figure on the long busy script,
# the median of several runs.
# Usage: bench/replay_fps.sh [REPLAY-BINARY] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
replay="${1:-$here/../build/release/tools/replay/smirrel-replay}"
runs="${2:-9}"
[ -x "$replay" ] || { echo "replay_fps.sh: no replay binary at $replay" >&2; exit 1; }

# The tool's summary line on standard error:
# "smirrel-replay: F frames, P particles alive, S seconds, R frames per second"
summary_line='^smirrel-replay: ([0-9]+) frames, ([0-9]+) particles alive, ([0-9.]+) seconds, ([0-9.]+) frames per second$'

figures=()
for _ in $(seq "$runs"); do
  summary=$("$replay" "$here/busy.txt" 2>&1 >/dev/null | grep -E "$summary_line" || true)
  [[ $summary =~ $summary_line ]] ||
    { echo "replay_fps.sh: $replay printed no summary line" >&2; exit 1; }
  frames=${BASH_REMATCH[1]} particles=${BASH_REMATCH[2]}
  figures+=("${BASH_REMATCH[4]}")
done
median=$(printf '%s\n' "${figures[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "replay: $frames frames, $particles particles alive"
echo "replay: median of $runs runs: $median frames per second (runs: ${figures[*]})"
