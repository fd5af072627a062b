#include "quorvantis/doc/blending.h"

#include <algorithm>
#include <string>

#include "quorvantis/base/contract.h"

namespace quorvantis::doc {

namespace blend_if {

namespace {
bool is_default_pair(const RangePair& p) { return p == RangePair{}; }
}  // namespace

bool BlendIf::is_default() const { return std::ranges::all_of(ranges, is_default_pair); }

void BlendIf::set(std::size_t channel, const RangePair& pair) {
  // channel + 1 would wrap to 0 and the store below would miss the list.
  base::require(channel < ranges.max_size(), "blend-if channel out of range");
  if (channel >= ranges.size()) ranges.resize(channel + 1);
  ranges[channel] = pair;
  while (!ranges.empty() && is_default_pair(ranges.back())) ranges.pop_back();
}

}  // namespace blend_if

namespace advanced {

std::optional<Knockout> knockout_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::size_t i = 0; i < kKnockoutNames.size(); ++i)
    if (kKnockoutNames[i] == lower) return static_cast<Knockout>(i);
  return std::nullopt;
}

}  // namespace advanced

}  // namespace quorvantis::doc
