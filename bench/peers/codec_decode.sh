#!/usr/bin/env bash
# The decode benchmark against each library's own tool: a 4000 x 3000
# photo-like picture as PNG, JPEG q90, lossy WebP and LZW TIFF, decoded by
# `vips copy` (PNG), `djpeg` (JPEG), `dwebp` (WebP) and `tiffcp -c none`
# (TIFF) and by our decode entry, each a whole process that reads the file
# and writes the pixels to a file on tmpfs (/dev/shm). Prints the best of
# REPEATS alternating runs of each and the ratio ours / theirs, then what
# starting each process costs (ours loads every codec library but libheif,
# which waits for the first HEIF file).
#
#   bench/peers/codec_decode.sh [BUILD_DIR] [REPEATS]
#
# Needs vips (libvips-tools), djpeg (libjpeg-turbo-progs), dwebp (webp),
# tiffcp (libtiff-tools) and the target quorvantis_codec_peer built in
# BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
repeats=${2:-10}
peer="$build/bench/quorvantis_codec_peer"

for tool in vips djpeg dwebp tiffcp; do
  command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-decode.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$peer" write "$dir"

seconds() {  # wall time of one run of the command, its output removed after
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  rm -f "$dir"/out.*
  echo "$end - $start" | bc -l
}

least() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

best() {  # best wall time of REPEATS runs of the command
  local best_t="" i
  for ((i = 0; i < repeats; i++)); do best_t=$(least "$best_t" "$(seconds "$@")"); done
  echo "$best_t"
}

row() {  # NAME FILE PEER_LABEL PEER_COMMAND...
  # Their run and ours alternate, so that a change in the machine's load
  # between them weighs on both.
  local name=$1 file=$2 label=$3
  shift 3
  local theirs="" ours="" i
  for ((i = 0; i < repeats; i++)); do
    theirs=$(least "$theirs" "$(seconds "$@")")
    ours=$(least "$ours" "$(seconds "$peer" decode "$dir/$file" "$dir/out.raw")")
  done
  printf '%-9s %-8s %.3f s   ours %.3f s   ratio %.2fx\n' "$name" "$label" "$theirs" "$ours" \
    "$(echo "$ours / $theirs" | bc -l)"
}

row PNG photo.png vips vips copy "$dir/photo.png" "$dir/out.v"
row JPEG photo.jpg djpeg djpeg -outfile "$dir/out.ppm" "$dir/photo.jpg"
row WebP photo.webp dwebp dwebp "$dir/photo.webp" -ppm -o "$dir/out.ppm"
row TIFF-LZW photo.tif tiffcp tiffcp -c none "$dir/photo.tif" "$dir/out.tif"
printf 'start     djpeg    %.3f s   ours %.3f s\n' "$(best djpeg -version)" \
  "$(best "$peer" start)"
