#pragma once
// BLAKE3 (unkeyed, 32-byte output) and the content names built from it.
//
// Every tile and blob of a bundle is named by the digest of its raw bytes, so
// a save hashes every byte it stores: inputs of more than a few hundred
// kilobytes are hashed in parallel, whole subtrees per task. Chunks and tree
// nodes are compressed several at a time in vector registers (AVX2, with the
// AVX-512VL rotates where there, or SSE4.1,
// chosen once from what the processor reports), with portable code where it
// has neither; every kernel gives the same digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvantis::format {

using Digest = std::array<std::uint8_t, 32>;

Digest blake3(std::span<const std::uint8_t> bytes);

// The compression kernels, in the order tried from the last.
// Avx512 is the eight-lane AVX2 kernel using the AVX-512VL rotates.
enum class Blake3Kernel : std::uint8_t { Portable = 0, Sse41 = 1, Avx2 = 2, Avx512 = 3 };

// Whether this processor runs `kernel`, and the one blake3 uses.
bool blake3_kernel_available(Blake3Kernel kernel);
Blake3Kernel blake3_best_kernel();

// blake3 through one kernel (for tests and benchmarks); a kernel the
// processor lacks gives way to the portable code.
Digest blake3_with(std::span<const std::uint8_t> bytes, Blake3Kernel kernel);

// Lowercase hexadecimal text, two digits per byte, high nibble first.
std::string hex(std::span<const std::uint8_t> bytes);

// The content name of `bytes`: their BLAKE3 digest as 64 lowercase
// hexadecimal digits.
std::string hash_bytes(std::span<const std::uint8_t> bytes);

// True for a text of exactly 64 digits 0-9 and a-f.
bool is_content_name(std::string_view text);

}  // namespace quorvantis::format
