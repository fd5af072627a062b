#pragma once
// The fixed tables of VP8 key frames, as RFC 6386 publishes them.

#include <cstdint>

namespace quorvantis::codecs::vp8::tables {

extern const std::uint16_t dc_qlookup[128];
extern const std::uint16_t ac_qlookup[128];
extern const std::uint8_t default_coeff_probs[4][8][3][11];
extern const std::uint8_t coeff_update_probs[4][8][3][11];
extern const std::uint8_t kf_bmode_probs[10][10][9];

inline constexpr std::uint8_t coeff_bands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
inline constexpr std::uint8_t zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// Leaves are minus the value: end of block 11, DCT_0..DCT_4 0..4, categories 5..10.
inline constexpr std::int8_t coeff_tree[22] = {-11, 2,  0,  4,  -1, 6,  8,  12, -2, 10, -3,
                                               -4,  14, 16, -5, -6, 18, 20, -7, -8, -9, -10};
inline constexpr std::int8_t kf_ymode_tree[8] = {-4, 2, 4, 6, -0, -1, -2, -3};
inline constexpr std::uint8_t kf_ymode_prob[4] = {145, 156, 163, 128};
inline constexpr std::int8_t uv_mode_tree[6] = {-0, 2, -1, 4, -2, -3};
inline constexpr std::uint8_t kf_uv_mode_prob[3] = {142, 114, 183};
inline constexpr std::int8_t bmode_tree[18] = {-0, 2, -1, 4, -2, 6, 8, 12, -3, 10, -5, -6, -4, 14, -7, 16, -8, -9};

// Extra-bit probabilities of the six categories, zero-terminated.
inline constexpr std::uint8_t pcat[6][12] = {
    {159, 0},
    {165, 145, 0},
    {173, 148, 140, 0},
    {176, 155, 140, 135, 0},
    {180, 157, 141, 134, 130, 0},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0},
};
inline constexpr std::int32_t cat_base[6] = {5, 7, 11, 19, 35, 67};

}  // namespace quorvantis::codecs::vp8::tables
