// Our half of bench/peers/codec_decode.sh: writes the decode benchmark's
// files, or decodes one of them the way an import does, as a whole process
// like the libraries' own tools.
//
//   quorvantis_codec_peer write DIR         photo.png, photo.jpg (q90),
//                                           photo.webp (lossy), photo.tif (LZW)
//   quorvantis_codec_peer decode FILE OUT   reads FILE, decodes it and writes
//                                           the raw samples to OUT
//   quorvantis_codec_peer start             nothing: the cost of starting
//                                           the process with its libraries

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../codec_photo.h"
#include "quorvantis/codecs/decode.h"

namespace {

namespace qc = quorvantis::codecs;

int write_files(const std::string& dir) {
  const qc::Image photo = codec_photo::image();
  for (const auto& f : codec_photo::files()) {
    auto bytes = qc::encode(photo, f.format, f.options);
    std::string path = dir + "/" + std::string(f.name);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.error().text().c_str());
      return 1;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int decode_file(const std::string& path, const std::string& out_path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  std::fseek(in, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(std::ftell(in)));
  std::fseek(in, 0, SEEK_SET);
  std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  if (got != bytes.size()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  auto image = qc::decode(bytes);
  if (!image) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), image.error().text().c_str());
    return 1;
  }
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (!out || std::fwrite(image->data.data(), 1, image->data.size(), out) != image->data.size()) {
    std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
    if (out) std::fclose(out);
    return 1;
  }
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write_files(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return decode_file(argv[2], argv[3]);
  if (argc == 2 && std::strcmp(argv[1], "start") == 0) return 0;
  std::fprintf(stderr, "usage: %s write DIR | decode FILE OUT | start\n", argv[0]);
  return 2;
}
