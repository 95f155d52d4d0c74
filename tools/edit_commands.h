// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anitool {

// nBits 0 lets the tool choose the smallest depth that holds the image's colours exactly.
int RunCreate(const std::string& out, const std::vector<std::string>& pngs, int32_t nBits);
int RunAppend(const std::string& file, const std::string& png, int32_t nBits);
int RunInsert(const std::string& file, const std::string& png, int32_t nPage, int32_t nBits);
int RunReplace(const std::string& file, const std::string& png, int32_t nPage, int32_t nBits);
int RunDelete(const std::string& file, int32_t nPage);

// The smallest of 1, 4, 8 and 24 bits that holds every colour of the RGBA pixels exactly.
int32_t SmallestDepth(const std::vector<uint8_t>& rgba);

}  // namespace anitool
