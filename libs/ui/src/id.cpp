#include "quorvantis/ui/id.h"

#include "quorvantis/base/hash.h"

namespace quorvantis::ui {

namespace {
// Mixes a parent identity and a salt (a 64-bit finaliser over both, stable
// across runs: saved memory is keyed by identities); 0 is kept free for "no
// identity". Widgets derive several identities each frame, so this is kept
// cheap.
std::uint64_t id_mix(std::uint64_t parent, std::uint64_t salt) {
  std::uint64_t x = parent ^ (salt + 0x9e3779b97f4a7c15ull + (parent << 6) + (parent >> 2));
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x == 0 ? 1 : x;
}
}  // namespace

Id Id::make(std::string_view salt) {
  std::uint64_t v = base::fnv1a64(salt);
  return Id{v == 0 ? 1 : v};
}

Id Id::with(std::string_view salt) const { return Id{id_mix(value, base::fnv1a64(salt))}; }

Id Id::with(std::uint64_t salt) const { return Id{id_mix(value, salt ^ 0x9e3779b97f4a7c15ull)}; }

}  // namespace quorvantis::ui
