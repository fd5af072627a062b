#pragma once
// OpenEXR files for the tests, written with the OpenEXR library itself:
// flat parts with any channel names and types, and deep parts.

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfDeepTiledOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfTiledOutputFile.h>
#include <half.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

namespace qvtest::exr {

struct FlatChannel {
  std::string name;
  Imf::PixelType type = Imf::HALF;
  int sampling = 1;
  std::vector<float> values;  // one per sampled pixel
};

// Raw storage for one channel in the type the file wants.
inline std::vector<char> store(const FlatChannel& c) {
  std::vector<char> out;
  for (float v : c.values) {
    char b[4];
    std::size_t n = 4;
    if (c.type == Imf::HALF) {
      half h(v);
      std::memcpy(b, &h, 2);
      n = 2;
    } else if (c.type == Imf::UINT) {
      unsigned u = static_cast<unsigned>(v);
      std::memcpy(b, &u, 4);
    } else {
      std::memcpy(b, &v, 4);
    }
    out.insert(out.end(), b, b + n);
  }
  return out;
}

// Reads a file written into its own temporary folder and removes the folder.
inline Bytes take(const std::string& path) {
  Bytes b = read_file(path);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  return b;
}

inline std::size_t type_bytes(Imf::PixelType t) { return t == Imf::HALF ? 2 : 4; }

struct FlatSpec {
  int width = 2, height = 2;
  int x0 = 0, y0 = 0;
  std::vector<FlatChannel> channels;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  bool tiled = false;
  Imf::LevelMode levels = Imf::ONE_LEVEL;
};

inline void fill_flat(Imf::Header& header, Imf::FrameBuffer& fb, const FlatSpec& s,
                      std::vector<std::vector<char>>& storage) {
  header.compression() = s.compression;
  for (const auto& c : s.channels) {
    header.channels().insert(c.name, Imf::Channel(c.type, c.sampling, c.sampling));
    storage.push_back(store(c));
    const std::size_t size = type_bytes(c.type);
    const int w = s.width / c.sampling;
    Imath::Box2i window = header.dataWindow();
    char* base = storage.back().data() - (window.min.x / c.sampling) * std::ptrdiff_t(size) -
                 (window.min.y / c.sampling) * std::ptrdiff_t(size) * w;
    fb.insert(c.name, Imf::Slice(c.type, base, size, size * std::size_t(w), c.sampling, c.sampling));
  }
}

inline Bytes write_flat(const FlatSpec& s) {
  std::string path = temp_dir() + "/flat.exr";
  Imath::Box2i window(Imath::V2i(s.x0, s.y0), Imath::V2i(s.x0 + s.width - 1, s.y0 + s.height - 1));
  Imf::Header header(window, window);
  Imf::FrameBuffer fb;
  std::vector<std::vector<char>> storage;
  storage.reserve(s.channels.size());
  fill_flat(header, fb, s, storage);
  if (s.tiled) {
    header.setTileDescription(Imf::TileDescription(2, 2, s.levels));
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(fb);
    file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0, 0);
    // Lower levels hold zeros; only level 0 is read back.
    for (int l = 1; l < file.numLevels(); ++l) {
      std::vector<std::vector<char>> blank;
      Imf::FrameBuffer zero;
      int lw = file.levelWidth(l), lh = file.levelHeight(l);
      for (const auto& c : s.channels) {
        blank.emplace_back(std::size_t(lw) * lh * type_bytes(c.type), 0);
        zero.insert(c.name, Imf::Slice(c.type, blank.back().data(), type_bytes(c.type), type_bytes(c.type) * lw));
      }
      file.setFrameBuffer(zero);
      file.writeTiles(0, file.numXTiles(l) - 1, 0, file.numYTiles(l) - 1, l);
    }
  } else {
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(fb);
    file.writePixels(s.height);
  }
  return take(path);
}

// Deep part: per pixel, per sample, one value per channel.
struct DeepSpec {
  int width = 2, height = 2;
  std::vector<std::pair<std::string, Imf::PixelType>> channels;
  std::vector<std::vector<std::vector<float>>> pixels;  // [pixel][sample][channel]
  Imf::Compression compression = Imf::ZIPS_COMPRESSION;
  bool tiled = false;
  int tile = 64;
};

struct DeepBuffers {
  std::vector<unsigned> counts;
  std::vector<std::vector<char>> data;
  std::vector<std::vector<char*>> pointers;
  Imf::DeepFrameBuffer fb;
};

inline void fill_deep(DeepBuffers& b, const DeepSpec& s) {
  const std::size_t n = std::size_t(s.width) * s.height;
  b.counts.resize(n);
  for (std::size_t p = 0; p < n; ++p) b.counts[p] = unsigned(s.pixels[p].size());
  b.fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(b.counts.data()), sizeof(unsigned),
                                         sizeof(unsigned) * std::size_t(s.width)));
  b.data.resize(s.channels.size());
  b.pointers.resize(s.channels.size());
  for (std::size_t c = 0; c < s.channels.size(); ++c) {
    FlatChannel tmp{s.channels[c].first, s.channels[c].second, 1, {}};
    for (std::size_t p = 0; p < n; ++p)
      for (const auto& sample : s.pixels[p]) tmp.values.push_back(sample[c]);
    b.data[c] = store(tmp);
    const std::size_t size = type_bytes(tmp.type);
    std::size_t at = 0;
    b.pointers[c].resize(n);
    for (std::size_t p = 0; p < n; ++p) {
      b.pointers[c][p] = b.data[c].data() + at;
      at += s.pixels[p].size() * size;
    }
    b.fb.insert(tmp.name, Imf::DeepSlice(tmp.type, reinterpret_cast<char*>(b.pointers[c].data()), sizeof(char*),
                                         sizeof(char*) * std::size_t(s.width), size));
  }
}

inline Imf::Header deep_header(const DeepSpec& s) {
  Imf::Header header(s.width, s.height);
  header.compression() = s.compression;
  header.setType(s.tiled ? Imf::DEEPTILE : Imf::DEEPSCANLINE);
  if (s.tiled) header.setTileDescription(Imf::TileDescription(s.tile, s.tile, Imf::ONE_LEVEL));
  for (const auto& [name, type] : s.channels) header.channels().insert(name, Imf::Channel(type));
  return header;
}

inline Bytes write_deep(const DeepSpec& s) {
  std::string path = temp_dir() + "/deep.exr";
  DeepBuffers b;
  fill_deep(b, s);
  Imf::Header header = deep_header(s);
  if (s.tiled) {
    Imf::DeepTiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(b.fb);
    file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1);
  } else {
    Imf::DeepScanLineOutputFile file(path.c_str(), header);
    file.setFrameBuffer(b.fb);
    file.writePixels(s.height);
  }
  return take(path);
}

// A flat part followed by a deep part in one multi-part file.
inline Bytes write_flat_then_deep(const FlatSpec& flat, const DeepSpec& deep) {
  std::string path = temp_dir() + "/multi.exr";
  Imf::Header fh(flat.width, flat.height);
  Imf::FrameBuffer ffb;
  std::vector<std::vector<char>> storage;
  storage.reserve(flat.channels.size());
  fill_flat(fh, ffb, flat, storage);
  fh.setName("flat");
  fh.setType(Imf::SCANLINEIMAGE);
  Imf::Header dh = deep_header(deep);
  dh.setName("deep");
  std::vector<Imf::Header> headers{fh, dh};
  DeepBuffers b;
  fill_deep(b, deep);
  {
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), 2);
    Imf::OutputPart p0(file, 0);
    p0.setFrameBuffer(ffb);
    p0.writePixels(flat.height);
    Imf::DeepScanLineOutputPart p1(file, 1);
    p1.setFrameBuffer(b.fb);
    p1.writePixels(deep.height);
  }
  return take(path);
}

}  // namespace qvtest::exr
