// Escaping text for the terminal: a file name or an .inf line may hold ESC sequences that would
// recolour, retitle or rewrite what the user sees.
#include "tools/files/display_text.h"

#include <cstdint>
#include <cstdio>

namespace anitool {

namespace {

void AppendHex(std::string& out, const char* pszFormat, uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, pszFormat, static_cast<unsigned>(value));
    out += text;
}

// The length of the valid UTF-8 sequence at TEXT[at] (overlong forms, surrogates and values
// past U+10FFFF are not valid), with its code point; 0 when none starts there.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& code) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    size_t n = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        n = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        n = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        n = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
    return n;
}

bool Reorders(uint32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x200E || code == 0x200F || code == 0x061C;
}

}  // namespace

std::string ForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t n = Utf8Sequence(text, at, code);
        if (n == 0) {
            AppendHex(out, "\\x%02x", static_cast<uint8_t>(text[at]));
            ++at;
            continue;
        }
        if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            for (size_t k = 0; k < n; ++k) {
                AppendHex(out, "\\x%02x", static_cast<uint8_t>(text[at + k]));
            }
        } else if (Reorders(code)) {
            AppendHex(out, "\\u%04x", code);
        } else {
            out.append(text.substr(at, n));
        }
        at += n;
    }
    return out;
}

}  // namespace anitool
