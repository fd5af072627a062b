// The RAW benchmark's files for the LibRaw comparison (raw_peer.sh): writes
// them, or times our decode and development of one of them.
//
//   quorvantis_raw_peer write DIR                 uncompressed.dng, lj92.dng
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
#include "quorvantis/raw/dng.h"
#include "raw_scene.h"

namespace {

using namespace quorvantis::raw;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int time_file(std::size_t threads, int repeats, const std::string& path) {
  rawtest::Bytes bytes = rawtest::read_file(path);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  quorvantis::base::par::ThreadLimit limit(threads);
  double best_decode = 1e30, best_all = 1e30;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto s = dng::decode(rawtest::view(bytes), {});
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().text().c_str());
      return 1;
    }
    best_decode = std::min(best_decode, seconds_since(start));
    auto d = develop::develop_sensor(*s, {});
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().text().c_str());
      return 1;
    }
    best_all = std::min(best_all, seconds_since(start));
  }
  std::printf("%.3f %.3f\n", best_decode, best_all);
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
  if (mode == "time" && argc == 5)
    return time_file(static_cast<std::size_t>(std::atoi(argv[2])), std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: quorvantis_raw_peer write DIR | time THREADS REPEATS FILE\n");
  return 2;
}
