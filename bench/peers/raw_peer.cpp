// The RAW benchmark's files for the LibRaw comparison (raw_peer.sh): writes
// them, or times our decode and development of one of them.
//
//   quorvantis_raw_peer write DIR                 uncompressed.dng, lj92.dng
//   quorvantis_raw_peer write-vendor DIR          cr2.cr2, nef.nef, arw.arw, rw2.rw2
//   quorvantis_raw_peer decode THREADS REPEATS FILE
//                                                 the best decode time of any
//                                                 kind, seconds
//   quorvantis_raw_peer time THREADS REPEATS FILE the best decode time and
//                                                 the best decode + AHD
//                                                 development time, seconds

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvantis/base/par.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/identify.h"
#include "raw_scene.h"

namespace {

using namespace quorvantis::raw;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The best decode time and, when `develop` is set, the best decode +
// development time.
int time_file(std::size_t threads, int repeats, const std::string& path, bool develop) {
  rawtest::Bytes bytes = rawtest::read_file(path);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  quorvantis::base::par::ThreadLimit limit(threads);
  double best_decode = 1e30, best_all = 1e30;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto s = decode(bytes, {});
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().text().c_str());
      return 1;
    }
    best_decode = std::min(best_decode, seconds_since(start));
    if (!develop) continue;
    auto d = develop::develop_sensor(*s, {});
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().text().c_str());
      return 1;
    }
    best_all = std::min(best_all, seconds_since(start));
  }
  if (develop)
    std::printf("%.3f %.3f\n", best_decode, best_all);
  else
    std::printf("%.3f\n", best_decode);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) {
    for (auto s : {raw_scene::Storage::Uncompressed, raw_scene::Storage::Lj92Tiles})
      rawtest::write_file(std::string(argv[2]) + "/" + raw_scene::name(s) + ".dng", raw_scene::dng(s));
    return 0;
  }
  if (mode == "write-vendor" && argc == 3) {
    for (auto v : {raw_scene::Vendor::Cr2, raw_scene::Vendor::Nef, raw_scene::Vendor::Arw, raw_scene::Vendor::Rw2})
      rawtest::write_file(std::string(argv[2]) + "/" + raw_scene::name(v) + "." + raw_scene::name(v),
                          raw_scene::vendor_file(v));
    return 0;
  }
  if (mode == "decode" && argc == 5)
    return time_file(static_cast<std::size_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4], false);
  if (mode == "time" && argc == 5)
    return time_file(static_cast<std::size_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4], true);
  std::fprintf(stderr, "usage: quorvantis_raw_peer write DIR | write-vendor DIR | time THREADS REPEATS FILE | decode THREADS REPEATS FILE\n");
  return 2;
}
