#include "quorvantis/ui/id.h"

#include "quorvantis/base/hash.h"

namespace quorvantis::ui {

namespace {
// Mixes a parent identity and a salt; 0 is kept free for "no identity".
std::uint64_t id_mix(std::uint64_t parent, std::uint64_t salt) {
  base::SipHasher13 h;
  h.write_u64(parent);
  h.write_u64(salt);
  std::uint64_t v = h.finish();
  return v == 0 ? 1 : v;
}
}  // namespace

Id Id::make(std::string_view salt) {
  std::uint64_t v = base::fnv1a64(salt);
  return Id{v == 0 ? 1 : v};
}

Id Id::with(std::string_view salt) const { return Id{id_mix(value, base::fnv1a64(salt))}; }

Id Id::with(std::uint64_t salt) const { return Id{id_mix(value, salt ^ 0x9e3779b97f4a7c15ull)}; }

}  // namespace quorvantis::ui
