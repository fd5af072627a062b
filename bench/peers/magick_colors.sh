#!/usr/bin/env bash
# Indexed Color (selective palette of 256, diffusion) against ImageMagick's
# `convert -colors 256` on the 6000 x 4000 picture of quantize_bench, kept on
# tmpfs. Prints our benchmark line (time and mean dE76) and the best of a
# few convert runs.
#
#   bench/peers/magick_colors.sh [BUILD_DIR] [REPEATS]
#
# Needs `convert` (Debian package imagemagick) and quorvantis_bench built in
# BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
bench="$build/bench/quorvantis_bench"
command -v convert >/dev/null || { echo "convert not found (apt-get install imagemagick)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-colors.XXXXXX)
trap 'rm -rf "$dir"' EXIT

QV_QUANTIZE_PPM="$dir/picture.ppm" "$bench" --benchmark_filter=BM_IndexedSelective256Diffusion
best=""
for _ in $(seq "$repeats"); do
  start=$(date +%s.%N)
  convert "$dir/picture.ppm" -colors 256 "$dir/im.ppm"
  took=$(echo "$(date +%s.%N) - $start" | bc)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
done
echo "convert -colors 256: ${best} s (best of $repeats)"
