#!/usr/bin/env bash
# The decode benchmark against each library's own tool: a 4000 x 3000
# photo-like picture as PNG, JPEG q90, lossy WebP and LZW TIFF, decoded by
# `vips copy` (PNG), `djpeg` (JPEG), `dwebp` (WebP) and `tiffcp -c none`
# (TIFF) and by our decode entry, each a whole process that reads the file
# and writes the pixels to a file on tmpfs (/dev/shm). Prints the best of a
# few runs of each and the ratio ours / theirs, then what starting each
# process costs (ours loads every codec library, HEIF and OpenEXR included).
#
#   bench/peers/codec_decode.sh [BUILD_DIR] [REPEATS]
#
# Needs vips (libvips-tools), djpeg (libjpeg-turbo-progs), dwebp (webp),
# tiffcp (libtiff-tools) and the target quorvantis_codec_peer built in
# BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
repeats=${2:-5}
peer="$build/bench/quorvantis_codec_peer"

for tool in vips djpeg dwebp tiffcp; do
  command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-decode.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$peer" write "$dir"

best() {  # best wall time of REPEATS runs of the command, output removed each time
  local best_t=""
  for ((i = 0; i < repeats; i++)); do
    local start end t
    rm -f "$dir"/out.*
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
  done
  rm -f "$dir"/out.*
  echo "$best_t"
}

row() {  # NAME FILE PEER_LABEL PEER_COMMAND...
  local name=$1 file=$2 label=$3
  shift 3
  local theirs ours
  theirs=$(best "$@")
  ours=$(best "$peer" decode "$dir/$file" "$dir/out.raw")
  printf '%-9s %-8s %.3f s   ours %.3f s   ratio %.2fx\n' "$name" "$label" "$theirs" "$ours" \
    "$(echo "$ours / $theirs" | bc -l)"
}

row PNG photo.png vips vips copy "$dir/photo.png" "$dir/out.v"
row JPEG photo.jpg djpeg djpeg -outfile "$dir/out.ppm" "$dir/photo.jpg"
row WebP photo.webp dwebp dwebp "$dir/photo.webp" -ppm -o "$dir/out.ppm"
row TIFF-LZW photo.tif tiffcp tiffcp -c none "$dir/photo.tif" "$dir/out.tif"
printf 'start     djpeg    %.3f s   ours %.3f s\n' "$(best djpeg -version)" \
  "$(best "$peer" start)"
