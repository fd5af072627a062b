#!/usr/bin/env bash
# The export flatten against libvips, like for like: the 7680 x 4320 RGB
# 8-bit layers of compose_bench (Normal at 50 %, Multiply, Screen, Overlay,
# Difference, cycling) composited by `vips composite` writing 8-bit RGBA and
# by our flatten_to_surface to an 8-bit RGBA surface, for 2 and 8 layers, at
# one thread and at THREADS, inputs kept on tmpfs (/dev/shm). The two sides
# run interleaved; each prints the median of REPEATS runs, and the ratio is
# ours / libvips (below 1: we are faster).
#
#   bench/peers/vips_composite.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs `vips` (Debian package libvips-tools) and the target
# quorvantis_compose_peer built in BUILD_DIR (default: build). The vips time
# is a whole process (start, mapping the inputs, writing the output to
# tmpfs); ours is the flatten alone, the document already in memory.
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-5}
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
all_modes=(14 15 16 23 2 14 15)

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

vips_once() {  # LAYERS THREADS
  local n=$1 t=$2
  rm -f "$dir/out.v"
  local start end
  start=$(date +%s.%N)
  VIPS_CONCURRENCY=$t vips composite "${inputs[*]:0:$n}" "$dir/out.v" "${all_modes[*]:0:$((n - 1))}"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

for n in 2 8; do
  for t in 1 "$threads"; do
    vips_times=()
    ours_times=()
    for ((i = 0; i < repeats; i++)); do
      vips_times+=("$(vips_once "$n" "$t")")
      ours_times+=("$("$peer" time "$t" 1 "$n")")
    done
    v=$(printf '%s\n' "${vips_times[@]}" | median)
    o=$(printf '%s\n' "${ours_times[@]}" | median)
    printf 'layers %s threads %-2s  libvips composite %.3f s  quorvantis flatten %.3f s  ratio (ours / libvips) %.2f\n' \
      "$n" "$t" "$v" "$o" "$(echo "$o / $v" | bc -l)"
  done
done
# Check that vips wrote 8-bit samples, as we do.
vips_format=$(vipsheader -f format "$dir/out.v")
printf 'libvips output format %s\n' "$vips_format"
