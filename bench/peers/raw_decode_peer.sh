#!/usr/bin/env bash
# The vendor decode benchmark against LibRaw: the 24 MP synthetic CR2,
# compressed NEF, Sony compressed ARW and RW2 of raw_decode_bench decoded
# alone by `unprocessed_raw` and by our decoder, on 1 thread and on THREADS,
# files kept on tmpfs (/dev/shm). The LibRaw times include reading the file
# and writing the plane. A file LibRaw refuses (no plane written) is
# reported as refused rather than timed, and one it reads with complaints
# (corrupt data) is marked. Prints the best of a few runs of each.
#
#   bench/peers/raw_decode_peer.sh [BUILD_DIR] [THREADS] [REPEATS]
#
# Needs unprocessed_raw (Debian package libraw-bin) and the target
# quorvantis_raw_peer built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
threads=${2:-$(nproc)}
repeats=${3:-3}
peer="$build/bench/quorvantis_raw_peer"

command -v unprocessed_raw >/dev/null || { echo "unprocessed_raw not found (apt-get install libraw-bin)" >&2; exit 1; }
[ -x "$peer" ] || { echo "$peer not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-raw-decode.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$peer" write-vendor "$dir"

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

for name in cr2 nef arw rw2; do
  file="$dir/$name.$name"
  for n in 1 "$threads"; do
    export OMP_NUM_THREADS=$n
    rm -f "$file.pgm"
    said=$(unprocessed_raw -q "$file" 2>&1 || true)
    if [ ! -s "$file.pgm" ]; then
      libraw="refused"
    else
      libraw=$(printf '%.3f s' "$(best unprocessed_raw -q "$file")")
      case "$said" in *corrupt*) libraw="$libraw (corrupt data)" ;; esac
    fi
    ours=$("$peer" decode "$n" "$repeats" "$file")
    printf '%-4s %2s threads: unprocessed_raw %-24s ours %.3f s\n' "$name" "$n" "$libraw" "$ours"
  done
done
