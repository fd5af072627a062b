// Loads truncated and bit-flipped copies of a bundle under the sanitizers,
// round after round for the given number of seconds, flips in the archive
// and flips in entries packed again so that they reach the decoders: every
// load must come back, and every truncated one be refused. Exits non-zero
// otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "damage.h"
#include "store_fixture.h"

int main(int argc, char** argv) {
  using namespace quorvantis;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const auto bundle = qv_store::bundle_of(qv_store::rich_document());
  const auto start = std::chrono::steady_clock::now();
  std::size_t loads = 0;
  std::size_t refused = 0;
  std::uint32_t seed = 1;
  do {
    qv_store::DamageReport r = qv_store::damage_loop(bundle, 20, 40, seed);
    if (r.refused < 20 + 64) {
      std::fprintf(stderr, "a truncated bundle loaded (seed %u)\n", seed);
      return 1;
    }
    qv_store::DamageReport e = qv_store::damage_entries(bundle, 40, seed++);
    loads += r.loads + e.loads;
    refused += r.refused + e.refused;
  } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
  std::printf("store damage: %zu loads, %zu refused\n", loads, refused);
  return 0;
}
