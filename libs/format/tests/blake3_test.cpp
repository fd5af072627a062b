#include "quorvantis/format/blake3.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvantis/base/par.h"

namespace quorvantis::format {
namespace {

// The input of the published test vectors: byte i is i mod 251.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

constexpr Blake3Kernel kKernels[] = {Blake3Kernel::Portable, Blake3Kernel::Sse41, Blake3Kernel::Avx2,
                                     Blake3Kernel::Avx512};

// The digest of pattern(len).
struct Digest {
  std::size_t len;
  const char* hash;
};

// The first 32 bytes of the "hash" outputs of the BLAKE3 team's test vectors.
TEST(Blake3, PublishedVectors) {
  const Digest cases[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {2, "7b7015bb92cf0b318037702a6cdd81dee41224f734684c2c122cd6359cb1ee63"},
      {3, "e1be4d7a8ab5560aa4199eea339849ba8e293d55ca0a81006726d184519e647f"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
      {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
      {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
      {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
      {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
      {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
      {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
      {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
      {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
      {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
      {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  for (const Digest& c : cases) {
    auto data = pattern(c.len);
    EXPECT_EQ(hash_bytes(data), c.hash) << c.len;
    for (Blake3Kernel k : kKernels)
      if (blake3_kernel_available(k)) EXPECT_EQ(hex(blake3_with(data, k)), c.hash) << c.len << " kernel " << int(k);
  }
}

// Every vector kernel against the portable one on pseudo-random bytes, at
// lengths around blocks, chunks, whole vector groups of chunks (4 and 8),
// parent levels and the 256 KiB parallel subtrees.
TEST(Blake3, KernelsAgreeWithPortableCode) {
  std::vector<std::uint8_t> data(1024 * 1024 + 4096);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (auto& b : data) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    b = static_cast<std::uint8_t>(x >> 56);
  }
  std::vector<std::size_t> lengths;
  for (std::size_t chunks : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 255, 256, 257, 511, 1024})
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                              std::size_t{1023}})
      lengths.push_back(chunks * 1024 + extra);
  for (Blake3Kernel k : kKernels) {
    if (!blake3_kernel_available(k)) continue;
    for (std::size_t len : lengths) {
      std::span<const std::uint8_t> in(data.data() + len % 7, len);  // unaligned starts too
      EXPECT_EQ(blake3_with(in, k), blake3_with(in, Blake3Kernel::Portable)) << len << " kernel " << int(k);
    }
  }
  EXPECT_EQ(blake3(data), blake3_with(data, blake3_best_kernel()));
}

// Inputs above 256 KiB are hashed as subtrees on several threads; the
// digests below are those of the b3sum reference tool for the same pattern.
TEST(Blake3, ParallelSubtreesKeepTheTreeShape) {
  const Digest cases[] = {
      {262145, "531c319935cf78f34869faebd865e5748266b1799039103bfb851a680d9ed30c"},
      {787432, "200ad6e5042c8bb3318ab6e800df0713e9dc3ed718bfe81a479716773893b6ab"},
      {1048577, "2f053cd7472cf0cd2f9adaf45c1180255b91b9a865404a63671a0ee5f792ed33"},
  };
  for (const Digest& c : cases) {
    auto data = pattern(c.len);
    EXPECT_EQ(hash_bytes(data), c.hash) << c.len;
    base::par::ThreadLimit one(1);
    EXPECT_EQ(hash_bytes(data), c.hash) << c.len << " on one thread";
  }
}

TEST(Blake3, HexAndContentNames) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex(bytes), "000fa5ff");
  EXPECT_TRUE(is_content_name(std::string(64, 'a')));
  EXPECT_TRUE(is_content_name(hash_bytes({})));
  EXPECT_FALSE(is_content_name(std::string(63, 'a')));
  EXPECT_FALSE(is_content_name(std::string(64, 'A')));
  EXPECT_FALSE(is_content_name(std::string(63, 'a') + "g"));
}

// Cross-check with the reference tool, sizes around chunk, block and
// parallel-subtree boundaries.
TEST(Blake3, AgreesWithB3sum) {
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum not installed";
  auto dir = std::filesystem::temp_directory_path() / ("qv_blake3_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (std::size_t len : {std::size_t{0}, std::size_t{64}, std::size_t{65}, std::size_t{1024 * 257},
                          std::size_t{1024 * 512}, std::size_t{1024 * 1024 * 3 + 17}}) {
    std::vector<std::uint8_t> data(len);
    std::uint32_t x = 2463534242u;
    for (auto& b : data) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    auto file = dir / ("in_" + std::to_string(len));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::string cmd = "b3sum --no-names " + file.string();
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    std::string out = std::fgets(buf, sizeof buf, p) ? buf : "";
    ::pclose(p);
    EXPECT_EQ(out.substr(0, 64), hash_bytes(data)) << len;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvantis::format
