#!/usr/bin/env bash
# "image.adjustments.curves" against `vips maplut` with the same 8-bit table,
# on a 7680 x 4320 RGBA 8-bit picture kept on tmpfs (/dev/shm). Ours runs
# through the command entry inside a feathered elliptical selection, which
# vips does not do (float conversion and the selection blend are ours
# alone); ours is timed at one thread and at THREADS, vips at THREADS.
# Prints the best of a few vips runs (writing the result to tmpfs), our
# times from adjust_bench, and the ratios ours / libvips.
#
#   bench/peers/vips_maplut.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs `vips` (Debian package libvips-tools) and quorvantis_bench and
# quorvantis_adjust_peer built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-3}
bench="$build/bench/quorvantis_bench"
peer="$build/bench/quorvantis_adjust_peer"

command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-maplut.XXXXXX)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/timing.sh"

"$peer" "$dir/lut.raw"
vips rawload "$dir/lut.raw" "$dir/lut.v" 256 1 1
vips gaussnoise "$dir/noise.v" 7680 4320 --mean 128 --sigma 40
vips cast "$dir/noise.v" "$dir/grey.v" uchar
vips bandjoin "$dir/grey.v $dir/grey.v $dir/grey.v" "$dir/rgb.v"
vips bandjoin_const "$dir/rgb.v" "$dir/in.v" "255"
rm -f "$dir/noise.v" "$dir/grey.v" "$dir/rgb.v"

v=$(VIPS_CONCURRENCY=$threads best vips maplut "$dir/in.v" "$dir/out.v" "$dir/lut.v")
v=$(echo "$v * 1000" | bc -l)
ours=$(QV_BENCH_THREADS=$threads "$bench" --benchmark_filter='^BM_AdjustCurves' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_/ { gsub(/"/, "", $1); print $1, $3 }')
one=$(echo "$ours" | awk '$1 ~ /AdjustCurves\/1\// { print $2 }')
all=$(echo "$ours" | awk '$1 ~ /AdjustCurves\/0\// { print $2 }')
printf 'threads %s\n' "$threads"
printf '%-28s %12s %12s %8s\n' case 'libvips ms' 'ours ms' ratio
printf '%-28s %12.0f %12.0f %8.2f\n' "curves, 1 thread (ours)" "$v" "$one" "$(echo "$one / $v" | bc -l)"
printf '%-28s %12.0f %12.0f %8.2f\n' "curves, $threads threads" "$v" "$all" "$(echo "$all / $v" | bc -l)"
printf 'ratio: ours / libvips (below 1: ours faster)\n'
