// Base64 text of bytes.
#include "tools/conversions/base64.h"

namespace anitool {

std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        // v has 24 bits, so its top six need no mask. Bytes 4D 61 6E give indices 19, 22, 5, 46:
        // "TWFu".
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    const size_t uLeft = bytes.size() - i;
    // One or two bytes remain, zero-filled on the right: 4D alone becomes "TQ==".
    if (uLeft > 0) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (uLeft == 2) v |= uint32_t(bytes[i + 1]) << 8;
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += uLeft == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}  // namespace anitool
