#!/usr/bin/env bash
# Clips from the replay tool against the pipe a user would write instead,
# at the same encoder settings (x264, preset veryfast, crf 17, yuv420p,
# the index moved to the front), side by side on one long busy session
# (bench/busy.txt ten times over, 20,500 frames), each the median of three
# runs, alternating; bench/busy.txt's clip in each format; and the tool's
# peak memory for a short and a long clip.
# Usage: bench/clip_rate.sh [REPLAY-BINARY]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
replay="${1:-$here/../build/release/tools/replay/smirrel-replay}"
[ -x "$replay" ] || { echo "clip_rate.sh: no replay binary at $replay" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
  { echo "clip_rate.sh: needs ffmpeg for the pipe and ffprobe" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for _ in $(seq 10); do cat "$here/busy.txt"; done >"$work/long.txt"
printf 'move 100 100\ndown 100 100\nframes 100\nmove 200 120\nframes 100\nup\n' >"$work/short.txt"
frames=$(awk '$1 == "frames" {n += $2} END {print n}' "$work/long.txt")

rate() { awk -v f="$frames" -v s="$1" 'BEGIN {printf "%.0f", f / s}'; }
# `timed FORMAT ERRFILE COMMAND...`: what /usr/bin/time measured, in
# FORMAT; the command's standard output is dropped, its errors kept.
timed() {
  local format=$1 err=$2
  shift 2
  /usr/bin/time -o "$work/time" -f "$format" "$@" >/dev/null 2>"$err"
  cat "$work/time"
}

median() { sort -n | sed -n 2p; }
tool_times=() pipe_times=()
for _ in 1 2 3; do
  tool_times+=("$(timed %e /dev/null "$replay" --video "$work/tool.mp4" "$work/long.txt")")
  pipe_times+=("$(timed %e /dev/null sh -c "'$replay' --raw - '$work/long.txt' 2>/dev/null |
    ffmpeg -v error -f rawvideo -pix_fmt bgra -s 320x200 -r 60 -i - -c:v libx264 \
      -preset veryfast -crf 17 -pix_fmt yuv420p -movflags +faststart '$work/pipe.mp4' -y")")
done
t=$(printf '%s\n' "${tool_times[@]}" | median)
echo "tool  --video .mp4: $frames frames in $t s ($(rate "$t") frames/s; runs ${tool_times[*]}), $(stat -c %s "$work/tool.mp4") bytes"
t=$(printf '%s\n' "${pipe_times[@]}" | median)
echo "pipe  --raw - | ffmpeg (same settings): $frames frames in $t s ($(rate "$t") frames/s; runs ${pipe_times[*]}), $(stat -c %s "$work/pipe.mp4") bytes"

# One session's clip in each format at the defaults: the session's pace.
session=$(awk '$1 == "frames" {n += $2} END {printf "%d frames, %.3f s", n, n / 60}' "$here/busy.txt")
for ext in mp4 webm gif; do
  t=$(timed %e /dev/null "$replay" --quiet --video "$work/busy.$ext" "$here/busy.txt")
  clip=$(ffprobe -v error -count_frames -show_entries format=duration:stream=nb_read_frames \
    -of csv=p=0 "$work/busy.$ext" | paste -sd ' ' | awk '{printf "%d frames, %.3f s", $1, $2}')
  echo "busy.txt ($session) as .$ext: $clip, $(stat -c %s "$work/busy.$ext") bytes, made in $t s"
done

for ext in mp4 webm gif; do
  for script in short long; do
    kb=$(timed %M "$work/rss.err" "$replay" --video "$work/rss.$ext" "$work/$script.txt")
    echo "peak RSS .$ext $script: $kb KB ($(grep -o '[0-9]* frames,' "$work/rss.err" | head -1))"
  done
done
