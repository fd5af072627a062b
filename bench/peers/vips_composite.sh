#!/usr/bin/env bash
# The compositing benchmark against libvips: the eight 7680 x 4320 RGB 8-bit
# layers of compose_bench (Normal at 50 %, Multiply, Screen, Overlay,
# Difference, cycling) composited by `vips composite` and by our flatten,
# with the same thread count, inputs kept on tmpfs (/dev/shm). Prints the
# best of a few runs of each and their ratio.
#
#   bench/peers/vips_composite.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs `vips` (Debian package libvips-tools) and the target
# quorvantis_compose_peer built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-3}
peer="$build/bench/quorvantis_compose_peer"

command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 1; }
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-composite.XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$peer" write "$dir"
inputs=()
for k in 0 1 2 3 4 5 6 7; do
  vips rawload "$dir/layer$k.rgba" "$dir/raw$k.v" 7680 4320 4
  vips copy "$dir/raw$k.v" "$dir/layer$k.v" --interpretation srgb
  rm -f "$dir/layer$k.rgba" "$dir/raw$k.v"
  inputs+=("$dir/layer$k.v")
done
# The mode of layer k blends it onto the layers below it; layer 0 (Normal
# at 50 %) lies over transparency.
# VipsBlendMode numbers: over 2, multiply 14, screen 15, overlay 16,
# difference 23.
modes="14 15 16 23 2 14 15"

best_vips=""
for ((i = 0; i < repeats; i++)); do
  rm -f "$dir/out.v"
  start=$(date +%s.%N)
  VIPS_CONCURRENCY=$threads vips composite "${inputs[*]}" "$dir/out.v" "$modes"
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best_vips" ] || [ "$(echo "$t < $best_vips" | bc -l)" = 1 ]; then best_vips=$t; fi
done

ours=$("$peer" time "$threads" "$repeats")

printf 'threads %s\n' "$threads"
printf 'libvips composite  %.3f s\n' "$best_vips"
printf 'quorvantis flatten %.3f s\n' "$ours"
printf 'ratio (libvips / ours) %.2f\n' "$(echo "$best_vips / $ours" | bc -l)"
