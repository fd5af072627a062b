// Writes the printing-condition profiles the engine carries, synthesised
// from FOGRA's characterisation data (Debian's icc-profiles-free):
//   quorvantis_cms_make_printing_profiles /usr/share/color/icc libs/cms/data

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "quorvantis/cms/synth.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DATA_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  using namespace quorvantis::cms;
  for (const synth::PrintingCondition& c : synth::printing_conditions()) {
    const std::string in_path = std::string(argv[1]) + "/" + std::string(c.data_file);
    std::ifstream in(in_path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto patches = synth::read_ti3(text);
    if (!in.good() && text.empty()) {
      std::fprintf(stderr, "cannot read %s\n", in_path.c_str());
      return 1;
    }
    if (!patches) {
      std::fprintf(stderr, "%s: %s\n", in_path.c_str(), patches.error().c_str());
      return 1;
    }
    auto model = synth::measured_model(*patches);
    if (!model) {
      std::fprintf(stderr, "%s: %s\n", in_path.c_str(), model.error().c_str());
      return 1;
    }
    const profile::Profile p = synth::cmyk_profile(synth::printing_params(c), *model);
    const std::string out_path = std::string(argv[2]) + "/" + std::string(c.id) + ".icc";
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.encoded->data()), static_cast<std::streamsize>(p.encoded->size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes, tone value increase C %.4f M %.4f Y %.4f K %.4f\n", out_path.c_str(),
                p.encoded->size(), model->dot_gain[0], model->dot_gain[1], model->dot_gain[2], model->dot_gain[3]);
  }
  return 0;
}
