// Writes the 8-bit table of the curve that adjust_bench applies, as 256 raw
// bytes, for bench/peers/vips_maplut.sh:  quorvantis_adjust_peer OUT.raw

#include <cmath>
#include <cstdio>
#include <vector>

#include "quorvantis/compose/adjust.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.raw\n", argv[0]);
    return 2;
  }
  using quorvantis::doc::adjust::CurvePoint;
  namespace adj = quorvantis::compose::adjust;
  // The points of adjust_bench::kCurve on 0..1.
  const std::vector<CurvePoint> points{
      {0.0f, 0.0f}, {64.0f / 255, 40.0f / 255}, {128.0f / 255, 140.0f / 255}, {192.0f / 255, 225.0f / 255}, {1.0f, 1.0f}};
  const std::vector<float> table = adj::curve_lut(points);
  unsigned char bytes[256];
  for (int i = 0; i < 256; ++i)
    bytes[i] = static_cast<unsigned char>(std::lround(adj::table_lookup(table, static_cast<float>(i) / 255.0f) * 255.0f));
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bytes, 1, 256, f) != 256) return 1;
  return std::fclose(f) == 0 ? 0 : 1;
}
