#!/usr/bin/env bash
# The replay tool's own frames-per-second figure on the long busy script,
# the median of several runs.
# Usage: bench/replay_fps.sh [REPLAY-BINARY] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
replay="${1:-$here/../build/release/tools/replay/smirrel-replay}"
runs="${2:-9}"
[ -x "$replay" ] || { echo "replay_fps.sh: no replay binary at $replay" >&2; exit 1; }

figures=()
for _ in $(seq "$runs"); do
  summary=$("$replay" "$here/busy.txt" 2>&1 >/dev/null | grep 'frames per second')
  figures+=("$(sed -E 's/.*, ([0-9.]+) frames per second/\1/' <<<"$summary")")
done
median=$(printf '%s\n' "${figures[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "replay: $(sed -E 's/, [0-9.]+ seconds.*//; s/^smirrel-replay: //' <<<"$summary")"
echo "replay: median of $runs runs: $median frames per second (runs: ${figures[*]})"
