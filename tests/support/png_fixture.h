// PNG streams made in code for the PNG-frame fixtures, and soft-alpha test pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace anitest {

// An 8-bit RGBA PNG of width x height pixels given top row first.
std::vector<uint8_t> EncodePng(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

// A deterministic RGBA picture with every kind of alpha: 0, 255 and values between.
std::vector<uint8_t> SoftAlphaPicture(int32_t width, int32_t height, uint32_t seed = 1);

}  // namespace anitest
