#!/usr/bin/env bash
# The SVG and PDF imports against the renderers they are measured by, on the
# files the benchmark generates (kept on tmpfs, /dev/shm):
#
# - `rsvg-convert -z 4` of the drawing beside BM_SvgRasterize (aim: within
#   1.2x);
# - `pdftoppm -r 300` of the 30-page PDF beside BM_PdfImport30Pages (aim:
#   within 1.3x).
#
# Prints the best of a few runs of each.
#
#   bench/peers/io_svg_pdf_peers.sh [BUILD_DIR] [REPEATS]
#
# Needs rsvg-convert (librsvg2-bin), pdftoppm (poppler-utils) and
# quorvantis_bench built in BUILD_DIR (default: build).
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
bench="$build/bench/quorvantis_bench"

command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found (apt-get install librsvg2-bin)" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "pdftoppm not found (apt-get install poppler-utils)" >&2; exit 1; }
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }

dir=$(mktemp -d /dev/shm/qv-svgpdf.XXXXXX)
trap 'rm -rf "$dir"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

QV_SVG_PDF_BENCH_SAVE="$dir" "$bench" --benchmark_filter='BM_(SvgRasterize|PdfImport30Pages)' \
  --benchmark_repetitions="$repeats" --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E '_min|_mean|BM_' | grep -v stddev || true
printf 'rsvg-convert -z 4       %.3f s\n' "$(best rsvg-convert -z 4 -f png -o "$dir/theirs.png" "$dir/bench.svg")"
printf 'pdftoppm -r 300         %.3f s\n' "$(best pdftoppm -r 300 "$dir/bench.pdf" "$dir/page")"
