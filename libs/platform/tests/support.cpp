#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/image.h"

namespace quorvantis::platform::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-platform-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto file = dir / name;
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  ::chmod(file.c_str(), 0755);
}

PathPrefix::PathPrefix(const std::filesystem::path& dir) {
  const char* old = std::getenv("PATH");
  old_ = old ? old : "";
  ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
}

PathPrefix::~PathPrefix() { ::setenv("PATH", old_.c_str(), 1); }

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& predicate) {
  for (int i = 0; i < 3000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return predicate();
}

Bytes png_of(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  Bytes pixels;
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, pixels);
  return *codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
}

}  // namespace quorvantis::platform::testing
