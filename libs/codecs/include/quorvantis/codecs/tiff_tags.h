#pragma once
// The numbers of the TIFF format that the reader, the writer and the
// directory walker share: tag numbers (baseline, extensions and the private
// tags of other programs that we read and write) and the field values the
// code tests for.

#include <cstdint>
#include <string_view>

namespace quorvantis::codecs::tiff_tag {

inline constexpr std::uint16_t kNewSubfileType = 254;
inline constexpr std::uint16_t kSubfileType = 255;
inline constexpr std::uint16_t kImageWidth = 256;
inline constexpr std::uint16_t kImageLength = 257;
inline constexpr std::uint16_t kBitsPerSample = 258;
inline constexpr std::uint16_t kCompression = 259;
inline constexpr std::uint16_t kPhotometric = 262;
inline constexpr std::uint16_t kImageDescription = 270;
inline constexpr std::uint16_t kMake = 271;
inline constexpr std::uint16_t kModel = 272;
inline constexpr std::uint16_t kStripOffsets = 273;
inline constexpr std::uint16_t kOrientation = 274;
inline constexpr std::uint16_t kSamplesPerPixel = 277;
inline constexpr std::uint16_t kRowsPerStrip = 278;
inline constexpr std::uint16_t kStripByteCounts = 279;
inline constexpr std::uint16_t kXResolution = 282;
inline constexpr std::uint16_t kYResolution = 283;
inline constexpr std::uint16_t kPlanarConfiguration = 284;
inline constexpr std::uint16_t kResolutionUnit = 296;
inline constexpr std::uint16_t kSoftware = 305;
inline constexpr std::uint16_t kDateTime = 306;
inline constexpr std::uint16_t kArtist = 315;
inline constexpr std::uint16_t kPredictor = 317;
inline constexpr std::uint16_t kColorMap = 320;
inline constexpr std::uint16_t kTileWidth = 322;
inline constexpr std::uint16_t kTileLength = 323;
inline constexpr std::uint16_t kTileOffsets = 324;
inline constexpr std::uint16_t kTileByteCounts = 325;
inline constexpr std::uint16_t kSubIfds = 330;
inline constexpr std::uint16_t kExtraSamples = 338;
inline constexpr std::uint16_t kSampleFormat = 339;
inline constexpr std::uint16_t kJpegTables = 347;
inline constexpr std::uint16_t kYCbCrSubSampling = 530;
inline constexpr std::uint16_t kXmp = 700;
inline constexpr std::uint16_t kCopyright = 33432;
inline constexpr std::uint16_t kIptc = 33723;
inline constexpr std::uint16_t kPhotoshopResources = 34377;
inline constexpr std::uint16_t kIccProfile = 34675;
inline constexpr std::uint16_t kImageSourceData = 37724;
inline constexpr std::uint16_t kDngVersion = 50706;

// The ASCII tags kept as text metadata, with the keys they are kept under.
struct TextTag {
  std::uint16_t tag;
  std::string_view key;
};
inline constexpr TextTag kTextTags[] = {{kImageDescription, "Description"},
                                        {kMake, "Make"},
                                        {kModel, "Model"},
                                        {kSoftware, "Software"},
                                        {kDateTime, "DateTime"},
                                        {kArtist, "Artist"},
                                        {kCopyright, "Copyright"}};

}  // namespace quorvantis::codecs::tiff_tag

namespace quorvantis::codecs::tiff_value {

// Compression.
inline constexpr std::uint16_t kNoCompression = 1;
inline constexpr std::uint16_t kLzw = 5;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kPackBits = 32773;

// Photometric interpretations of camera raw data.
inline constexpr std::uint16_t kColorFilterArray = 32803;
inline constexpr std::uint16_t kLinearRaw = 34892;

}  // namespace quorvantis::codecs::tiff_value
