// libFuzzer target for the colour lookup file readers. Whatever the bytes,
// each reader returns a table or an error without reading out of bounds; a
// table it returns passes its own check and (when small) reads back from
// its .cube text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "quorvantis/cms/lutfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::cms::lutfile;
  if (size == 0) return 0;
  // The first byte picks the file name, the rest is the file.
  static const char* const kNames[] = {"a.cube", "a.3dl", "a.look", "table"};
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  auto lut = parse(kNames[data[0] % 4], bytes);
  if (!lut) return 0;
  if (!LutFile(*lut).check()) std::abort();
  if (lut->size > 9) return 0;  // writing and re-reading a 33-point table costs more than it finds
  const std::string text = write_cube(*lut);
  auto back = parse_cube(text);
  if (!back || back->size != lut->size || back->data.size() != lut->data.size()) std::abort();
  return 0;
}
