// Writes the encoded coated CMYK profile that the engine carries:
//   quorvantis_cms_make_coated_cmyk libs/cms/data/coated-cmyk.icc

#include <cstdio>
#include <fstream>

#include "quorvantis/cms/synth.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.icc\n", argv[0]);
    return 2;
  }
  using namespace quorvantis::cms;
  const profile::Profile p = synth::cmyk_profile(synth::CmykParams::coated());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(p.encoded->data()), static_cast<std::streamsize>(p.encoded->size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu bytes\n", p.encoded->size());
  return 0;
}
