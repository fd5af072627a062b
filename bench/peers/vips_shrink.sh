#!/usr/bin/env bash
# The canvas's full refresh of a one-layer 7680 x 4320 document shown whole
# at 1/2 (BM_CanvasOneLayerHalf: render, display conversion and the null
# shell's texture copy) beside `vips shrink` by 2 of the same pixels kept on
# tmpfs (/dev/shm). Prints the best of a few vips runs, our mean frame and
# the ratio ours / libvips. Ours runs on the whole pool, vips on THREADS.
#
#   bench/peers/vips_shrink.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs `vips` (Debian package libvips-tools) and quorvantis_bench and
# quorvantis_compose_peer built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-3}
bench="$build/bench/quorvantis_bench"
peer="$build/bench/quorvantis_compose_peer"

command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-shrink.XXXXXX)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/timing.sh"

# Layer 0 of the benchmark scene, the same bytes the canvas shows.
"$peer" write "$dir"
vips rawload "$dir/layer0.rgba" "$dir/raw.v" 7680 4320 4
vips copy "$dir/raw.v" "$dir/in.v" --interpretation srgb
rm -f "$dir"/layer*.rgba "$dir/raw.v"

v=$(VIPS_CONCURRENCY=$threads best vips shrink "$dir/in.v" "$dir/out.v" 2 2)
v=$(echo "$v * 1000" | bc -l)
ours=$("$bench" --benchmark_filter='^BM_CanvasOneLayerHalf' --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_CanvasOneLayerHalf/ {print $3}')
printf 'threads %s\n' "$threads"
printf '%-34s %10s %10s %8s\n' case "libvips ms" "ours ms" ratio
printf '%-34s %10.0f %10.0f %8.2f\n' "one layer, whole at 1/2" "$v" "$ours" "$(echo "$ours / $v" | bc -l)"
echo "ratio: ours / libvips (below 1: ours faster)"
