#!/usr/bin/env bash
# The import/export front end against libvips and libtiff's tiff2pdf, on
# files kept on tmpfs (/dev/shm):
#
# - opening a 7680 x 4320 16-bit PNG and a JPEG of the same size:
#   `vips copy` to a .v file beside our decode alone and our whole import
#   (quorvantis_bench BM_IoDecode*/BM_IoImport* on the same files);
# - a 6000 x 4000 RGB page as PDF: `tiff2pdf -z` on an uncompressed TIFF
#   beside `io_convert` from the same TIFF (both read the TIFF and write a
#   deflated PDF).
#
# Prints the best of a few runs of each.
#
#   bench/peers/io_vips_tiff2pdf.sh [BUILD_DIR] [REPEATS]
#
# Needs `vips` (libvips-tools), `tiff2pdf` (libtiff-tools) and the targets
# quorvantis_bench and quorvantis_io_convert built in BUILD_DIR (default:
# build).
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
bench="$build/bench/quorvantis_bench"
convert_tool="$build/tools/quorvantis_io_convert"

command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 1; }
command -v tiff2pdf >/dev/null || { echo "tiff2pdf not found (apt-get install libtiff-tools)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }
[ -x "$convert_tool" ] || { echo "$convert_tool not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-io.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# Smooth ramps with noise, as photographs compress.
vips xyz "$dir/xy.v" 7680 4320
vips extract_band "$dir/xy.v" "$dir/x.v" 0
vips extract_band "$dir/xy.v" "$dir/y.v" 1
vips gaussnoise "$dir/noise.v" 7680 4320 --sigma 600 --mean 0
vips linear "$dir/x.v" "$dir/r.v" 8.5 0
vips linear "$dir/y.v" "$dir/g.v" 15 0
vips add "$dir/r.v" "$dir/g.v" "$dir/b0.v"
vips linear "$dir/b0.v" "$dir/b.v" 0.5 0
vips bandjoin "$dir/r.v $dir/g.v $dir/b.v" "$dir/rgb0.v"
vips add "$dir/rgb0.v" "$dir/noise.v" "$dir/rgb1.v"
vips cast "$dir/rgb1.v" "$dir/rgb16.v" ushort
vips copy "$dir/rgb16.v" "$dir/in16.png[compression=1]" --interpretation rgb16
vips scale "$dir/rgb16.v" "$dir/rgb8.v"
vips copy "$dir/rgb8.v" "$dir/in.jpg[Q=90]" --interpretation srgb
vips crop "$dir/rgb8.v" "$dir/page.v" 0 0 6000 4000
vips copy "$dir/page.v" "$dir/page.tif" --interpretation srgb
rm -f "$dir"/xy.v "$dir"/x.v "$dir"/y.v "$dir"/noise.v "$dir"/r.v "$dir"/g.v "$dir"/b0.v "$dir"/b.v \
  "$dir"/rgb0.v "$dir"/rgb1.v "$dir"/rgb16.v "$dir"/rgb8.v "$dir"/page.v

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

printf 'vips copy, 16-bit PNG   %.3f s\n' "$(best vips copy "$dir/in16.png" "$dir/out.v")"
printf 'vips copy, JPEG         %.3f s\n' "$(best vips copy "$dir/in.jpg" "$dir/out.v")"
QV_IO_BENCH_PNG="$dir/in16.png" QV_IO_BENCH_JPEG="$dir/in.jpg" "$bench" \
  --benchmark_filter='BM_Io(Decode|Import)' --benchmark_repetitions="$repeats" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_min|_mean|BM_' | grep -v stddev || true
printf 'tiff2pdf -z             %.3f s\n' "$(best tiff2pdf -z -o "$dir/theirs.pdf" "$dir/page.tif")"
printf 'io_convert TIFF -> PDF  %.3f s\n' "$(best "$convert_tool" "$dir/page.tif" "$dir/ours.pdf")"
ls -l "$dir/theirs.pdf" "$dir/ours.pdf" | awk '{print $5, $9}'
