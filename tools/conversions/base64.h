// Base64 text of bytes (the standard alphabet, '=' padded), as data URIs carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anitool {

std::string Base64(const std::vector<uint8_t>& bytes);

}  // namespace anitool
