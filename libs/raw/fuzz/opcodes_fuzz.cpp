// The DNG opcode-list parser on hostile bytes; every gain map it accepts is
// evaluated across and beyond its grid.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/raw/opcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::raw;
  auto list = opcodes::parse_list(std::span(data, size));
  if (list.gain_maps.size() + list.names.size() > 4096) __builtin_trap();
  for (const auto& map : list.gain_maps)
    for (double v : {-1.0, 0.0, 0.37, 1.0, 5.0})
      for (std::uint64_t plane : {0, 1, 7})
        if (map.row(plane, v).size() != map.map_points_h) __builtin_trap();
  return 0;
}
