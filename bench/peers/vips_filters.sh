#!/usr/bin/env bash
# The filter benchmark against libvips on a 6000 x 4000 RGBA 8-bit picture
# kept on tmpfs (/dev/shm), both sides with the same thread count:
#   Gaussian Blur sigma 2, 10, 50  ~ vips gaussblur --precision float
#                                    (--min-ampl 0.011: taps out to 3 sigma,
#                                    as ours)
#   Median radius 10 (a disc)      ~ vips rank 21 21 220 (a square window)
#   Motion Blur 1000 px at 20 degrees, our transform route beside our direct
#   kernel (vips has no motion blur).
# Prints the best of a few runs of each vips command (its times include
# writing the result to tmpfs), our times from filter_bench, and the ratios.
#
#   bench/peers/vips_filters.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs `vips` (Debian package libvips-tools) and quorvantis_bench built in
# BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-3}
bench="$build/bench/quorvantis_bench"

command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-filters.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# Grain over flat levels, opaque: the content does not steer either side's
# cost.
vips gaussnoise "$dir/noise.v" 6000 4000 --mean 128 --sigma 40
vips cast "$dir/noise.v" "$dir/grey.v" uchar
vips bandjoin "$dir/grey.v $dir/grey.v $dir/grey.v" "$dir/rgb.v"
vips bandjoin_const "$dir/rgb.v" "$dir/raw.v" "255"
vips copy "$dir/raw.v" "$dir/in.v" --interpretation srgb
rm -f "$dir/noise.v" "$dir/grey.v" "$dir/rgb.v" "$dir/raw.v"

# Best wall time of `repeats` runs of a vips command, in milliseconds.
best_vips() {
  local best=""
  for ((i = 0; i < repeats; i++)); do
    rm -f "$dir/out.v"
    local start end t
    start=$(date +%s.%N)
    VIPS_CONCURRENCY=$threads vips "$@"
    end=$(date +%s.%N)
    t=$(echo "($end - $start) * 1000" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

# Our times in milliseconds, one line per benchmark: name time.
# (Google Benchmark averages each over at least 2 s; the direct Motion Blur
# runs once.)
ours=$(QV_BENCH_THREADS=$threads "$bench" --benchmark_filter='^BM_(GaussianBlur|Median|MotionBlur)' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/^"BM_/ { gsub(/"/, "", $1); print $1, $3 }')
our_time() { echo "$ours" | awk -v n="$1" '$1 == n { print $2 }'; }

printf 'threads %s\n' "$threads"
printf '%-34s %12s %12s %8s\n' filter 'libvips ms' 'ours ms' ratio
for sigma in 2 10 50; do
  v=$(best_vips gaussblur "$dir/in.v" "$dir/out.v" "$sigma" --precision float --min-ampl 0.011)
  o=$(our_time "BM_GaussianBlur/$sigma/min_time:2.000/real_time")
  printf '%-34s %12.0f %12.0f %8.2f\n' "Gaussian Blur sigma $sigma" "$v" "$o" "$(echo "$o / $v" | bc -l)"
done
v=$(best_vips rank "$dir/in.v" "$dir/out.v" 21 21 220)
o=$(our_time "BM_Median/min_time:2.000/real_time")
printf '%-34s %12.0f %12.0f %8.2f\n' "Median radius 10 (rank 21x21)" "$v" "$o" "$(echo "$o / $v" | bc -l)"
fft=$(our_time "BM_MotionBlurTransform/min_time:2.000/real_time")
direct=$(our_time "BM_MotionBlurDirect/iterations:1/real_time")
printf 'Motion Blur 1000: transform %.0f ms, direct %.0f ms, %.2fx faster\n' "$fft" "$direct" \
  "$(echo "$direct / $fft" | bc -l)"
printf 'ratio: ours / libvips (below 1: ours faster)\n'
