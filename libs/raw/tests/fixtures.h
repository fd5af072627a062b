#pragma once
// Raw files built in code for the RAW tests: a TIFF-structured file writer
// (any tags, either byte order, SubIFDs), a lossless JPEG encoder
// (predictors 1-7, restart intervals, point transform), DNGs made from both,
// and smooth synthetic scenes to fill them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/raw/tiff.h"

namespace rawtest {

using Bytes = std::vector<std::uint8_t>;

// One tag value, encoded in the file's byte order when the file is built.
struct Value {
  std::uint16_t type = 4;
  std::vector<std::int64_t> ints;  // integer types; rationals as numerator, denominator pairs
  std::vector<double> reals;       // FLOAT and DOUBLE
  Bytes bytes;                     // ASCII, BYTE and UNDEFINED as stored
  std::vector<int> blobs;          // LONG positions of blobs, resolved when built
  std::vector<int> dirs;           // LONG positions of directories, resolved when built
  std::optional<std::uint32_t> count;  // a count that disagrees with the values
  // The value is this blob: the entry's offset field names it and the count
  // is the blob's size in values (unless `count` says otherwise).
  std::optional<int> at_blob;

  std::uint32_t value_count() const;
};

Value shorts(std::vector<std::int64_t> v);
Value longs(std::vector<std::int64_t> v);
Value sshorts(std::vector<std::int64_t> v);
Value slongs(std::vector<std::int64_t> v);
Value rationals(std::vector<std::int64_t> num_den);
Value srationals(std::vector<std::int64_t> num_den);
Value doubles(std::vector<double> v);
Value floats(std::vector<double> v);
Value ascii(const std::string& s);  // with its terminating zero
Value undefined(Bytes b);
Value byte_values(std::vector<std::int64_t> v);
Value blob_offsets(std::vector<int> blobs);
Value blob_sizes(const std::vector<Bytes>& blobs);
Value dir_offsets(std::vector<int> dirs);
Value blob_value(int blob, std::uint16_t type = 7);

class TiffBuilder {
 public:
  explicit TiffBuilder(bool little_endian = true) : little_endian_(little_endian) {}
  int add_dir();  // the first added is IFD0
  void set(int dir, std::uint16_t tag, Value v);  // entries stay in the order set
  void link(int dir, int next) { dirs_[dir].next = next; }
  int add_blob(Bytes b);
  Bytes build() const;

 private:
  struct Dir {
    std::vector<std::pair<std::uint16_t, Value>> entries;
    int next = -1;
  };
  bool little_endian_;
  std::vector<Dir> dirs_;
  std::vector<Bytes> blobs_;
};

// Lossless JPEG. Samples are given before the point transform (the decoder
// returns them shifted left by it).
struct Lj92Layout {
  std::uint16_t width = 0, height = 0;
  std::uint8_t components = 1;
  std::uint8_t precision = 16;
  std::uint8_t predictor = 1;
  std::uint8_t point_transform = 0;
  std::uint16_t restart_interval = 0;  // in pixels
  // A fixed table for every component (16 counts, then the symbols); empty:
  // an optimal table per component from the data.
  Bytes table;
};
Bytes encode_lj92(const Lj92Layout& layout, std::span<const std::uint16_t> samples);
// Values predicted exactly as the decoder predicts them.
std::int32_t lj92_prediction(const Lj92Layout& layout, std::span<const std::uint16_t> samples, std::uint64_t x,
                             std::uint64_t y, std::uint64_t c);

enum class Storage { Words, Packed, Bytes8, Ljpeg };

struct DngLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples_per_pixel = 1;  // 1 CFA, 3 LinearRaw
  std::uint16_t bits = 16;
  std::vector<std::uint16_t> data;  // width x height x samples
  bool little_endian = true;
  Storage storage = Storage::Words;
  std::uint32_t rows_per_strip = 0;  // 0: one strip
  std::uint32_t tile_width = 0, tile_height = 0;  // tiles when both are set
  std::uint8_t ljpeg_predictor = 1;
  std::uint8_t ljpeg_components = 0;  // components per LJ92 frame; 0: samples per pixel
  std::string cfa = "RGGB";
  // Tags set in the raw directory and in IFD0, replacing any of the same number.
  std::vector<std::pair<std::uint16_t, Value>> raw_tags;
  std::vector<std::pair<std::uint16_t, Value>> ifd0_tags;
  std::vector<std::uint16_t> drop_tags;  // removed from both
  bool raw_in_ifd0 = false;
  bool colour = true;  // a colour matrix, illuminant and as-shot neutral
};
Bytes make_dng(const DngLayout& layout);

// A CR2: IFD0 (make, model, orientation, maker note), then the raw
// directory whose stream is `stream` (a lossless JPEG of the slices in
// stream order), its offset at bytes 12..15 and "CR" 2 at bytes 8..10.
struct Cr2Layout {
  Bytes stream;
  std::vector<std::int64_t> slices;  // tag 50752 when not empty
  std::string make = "Canon", model = "Canon EOS 5D Mark IV";
  std::uint16_t orientation = 1;
  std::vector<std::int64_t> sensor_info;  // maker-note tag 0x00E0 when not empty
  std::optional<std::uint32_t> model_id;  // maker-note tag 0x0010
  std::vector<std::int64_t> color_data;   // maker-note tag 0x4001 (16-bit words) when not empty
};
Bytes make_cr2(const Cr2Layout& layout);
// The samples of a plane in the order the camera writes its slices.
std::vector<std::uint16_t> slice_order(std::span<const std::uint16_t> plane, std::uint64_t width,
                                       std::span<const std::uint64_t> slices);

// Nikon compressed NEF. The values are what the Huffman stream carries
// (indices into the curve when the table has one), predicted as the camera
// predicts them; the difference lengths must be ones the table codes.
struct NefTableLayout {
  std::uint8_t version_a = 0x46, version_b = 0x20;
  std::array<std::uint16_t, 4> predictors{};  // p00, p01, p10, p11
  std::vector<std::uint16_t> points;          // curve points, version 0x44
  std::size_t size = 0;                       // padded with zeros to this size
  std::uint16_t split_row = 0;                // at bytes 562..563 when the size allows
  bool little_endian = false;
};
Bytes nef_table(const NefTableLayout& layout);
Bytes encode_nef(std::span<const std::uint16_t> values, std::uint64_t width, std::uint64_t height, std::uint32_t bits,
                 bool curve, std::array<std::uint16_t, 4> predictors);

// A NEF: IFD0 (make, model, orientation) with a SubIFD raw directory and an
// EXIF directory holding the Nikon maker note, or an NRW-like file whose
// raw directory is IFD0.
struct NefLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 14;
  std::vector<std::uint16_t> values;  // Huffman values, or the samples when uncompressed
  bool compressed = true;
  std::optional<NefTableLayout> table;  // maker-note tag 0x96; none: no tag
  bool maker_note = true;
  bool note_little_endian = false;
  std::vector<std::pair<std::uint16_t, Value>> note_tags;
  std::vector<std::pair<std::uint16_t, Value>> raw_tags;  // replace defaults of the same number
  std::string make = "NIKON CORPORATION", model = "NIKON D850";
  std::uint16_t orientation = 1;
  bool raw_in_ifd0 = false;
};
Bytes make_nef(const NefLayout& layout);

// Sony compressed ARW. Blocks are encoded from 16 11-bit values each (the
// steps rounded down to what the block's range allows).
Bytes encode_craw_block(std::span<const std::uint16_t, 16> values);
struct ArwLayout {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> values;  // 11-bit, before the curve
  std::uint32_t rows_per_strip = 0;   // 0: one strip
  std::vector<std::int64_t> curve = {8000, 10400, 12900, 14100};
  std::optional<std::int64_t> raw_type = 2;  // tag 28672
  std::vector<std::pair<std::uint16_t, Value>> raw_tags;
  std::string make = "SONY", model = "ILCE-7M3";
};
Bytes make_arw(const ArwLayout& layout);

// An ORF ("IIRO") of uncompressed 16-bit words with its Olympus maker note.
enum class OrfNote { New, NewBigEndian, Old, BadByteOrder, None };

struct OrfLayout {
  std::uint32_t width = 16, height = 6;
  std::vector<std::uint16_t> samples;  // 16-bit words
  OrfNote note = OrfNote::New;
  std::vector<std::pair<std::uint16_t, Value>> processing;  // image-processing directory 0x2040
  std::vector<std::pair<std::uint16_t, Value>> ifd0;        // replace defaults of the same number
};

// IFD0 holds the plane; its EXIF directory holds the maker note. The new
// layout is a TIFF of its own whose header is overwritten by "OLYMPUS\0",
// with "II" or "MM" at bytes 8..9 as a blob, so that its directory lands at 12.
// The old layout's "OLYMP\0" is the last blob of the file, directly followed
// by the maker-note directory, the first one written.
Bytes make_orf(const OrfLayout& layout);

// Panasonic format-5 data of a plane in whole 16 KB sections: each block's
// two words at their rotated places.
Bytes pack_rw2(std::span<const std::uint16_t> plane, std::uint64_t width, std::uint32_t bits);

// An "IIU" RW2 of raw format 5 (RGGB, equal black levels) whose packed
// plane follows its directory.
Bytes rw2_file(std::span<const std::uint16_t> plane, std::uint32_t width, std::uint32_t height, std::uint32_t bits,
               std::int64_t black, const std::string& model);

// A view over built bytes (header "II" or "MM").
quorvantis::raw::tiff::Tiff view(const Bytes& bytes);

// A smooth scene of linear RGB in 0..1 at (x, y) of a width x height frame:
// broad gradients and soft blobs, no edges sharper than a few pixels.
std::array<double, 3> scene(double x, double y, std::uint32_t width, std::uint32_t height);
// The scene as an RGGB-style mosaic of `bits`-bit values above `black`,
// each colour scaled by 1/neutral (the camera's response to the scene).
std::vector<std::uint16_t> mosaic(std::uint32_t width, std::uint32_t height, const std::string& cfa, std::uint16_t bits,
                                  std::uint16_t black, std::array<double, 3> neutral, std::uint32_t noise_seed = 0);

// Tools for the peer tests.
bool have_tool(const std::string& name);
int run(const std::string& command);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, std::span<const std::uint8_t> data);
std::string temp_dir();

}  // namespace rawtest
