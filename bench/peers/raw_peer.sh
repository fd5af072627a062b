#!/usr/bin/env bash
# The RAW benchmark against LibRaw: the 24 MP synthetic DNGs of raw_bench
# (14-bit packed uncompressed strips, and 256 x 256 lossless JPEG tiles)
# developed by `dcraw_emu -T -6 -o 4 -g 1.8 0 -W -H 0 -w -q 3` (AHD, 16-bit
# ProPhoto, gamma 1.8, camera white balance) and by our decode + AHD
# development, and decoded alone by `unprocessed_raw` and by our decoder,
# with the same thread count, files kept on tmpfs (/dev/shm). The LibRaw
# times include reading the file and writing the result. Prints the best of
# a few runs of each.
#
#   bench/peers/raw_peer.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs dcraw_emu and unprocessed_raw (Debian package libraw-bin) and the
# target quorvantis_raw_peer built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-4}
repeats=${3:-3}
peer="$build/bench/quorvantis_raw_peer"

for tool in dcraw_emu unprocessed_raw; do
  command -v "$tool" >/dev/null || { echo "$tool not found (apt-get install libraw-bin)" >&2; exit 1; }
done
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-raw.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$peer" write "$dir"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

printf 'threads %s\n' "$threads"
for name in uncompressed lj92; do
  file="$dir/$name.dng"
  export OMP_NUM_THREADS=$threads
  develop_libraw=$(best dcraw_emu -T -6 -o 4 -g 1.8 0 -W -H 0 -w -q 3 "$file")
  decode_libraw=$(best unprocessed_raw -q "$file")
  read -r decode_ours develop_ours < <("$peer" time "$threads" "$repeats" "$file")
  printf '%-13s decode:  unprocessed_raw %.3f s  ours %.3f s\n' "$name" "$decode_libraw" "$decode_ours"
  printf '%-13s develop: dcraw_emu       %.3f s  ours %.3f s (decode + AHD)\n' "$name" "$develop_libraw" "$develop_ours"
done
