// Names fit for Windows, and install.inf written.
#include "tools/conversions/inf_writer.h"

#include <cctype>
#include <cstring>

#include "tools/conversions/cursor_roles.h"

namespace anitool {

namespace {

// The code points of UTF-8 TEXT; a byte that starts no valid sequence is 0xFFFD.
std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t k = 0; k < n;) {
        const unsigned char c = p[k];
        // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte (0x80 to 0xBF) or one from 0xF8 up matches no case and gets 0, which
        // is never valid.
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        uint32_t code = length == 1   ? c
                        : length == 2 ? c & 0x1F
                        : length == 3 ? c & 0x0F
                                      : c & 0x07;
        // The whole sequence must fit in the text before the loop below reads its later bytes.
        bool bValid = length != 0 && k + length <= n;
        for (size_t i = 1; bValid && i < length; ++i) {
            bValid = (p[k + i] & 0xC0) == 0x80;
            // Each later byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (p[k + i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode are no UTF-8.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast holds the smallest code that needs each length: C0 AF decodes to 0x2F, below
        // 0x80, and is refused.
        bValid = bValid && code >= kLeast[length] && code <= 0x10FFFF &&
                 (code < 0xD800 || code > 0xDFFF);
        out.push_back(bValid ? code : 0xFFFD);
        // After a bad sequence only one byte is skipped, so a valid character right behind it is
        // still found. A text cut off after E2 82 gives 0xFFFD twice.
        k += bValid ? length : 1;
    }
    return out;
}

// The inverse of CodePoints: 0x20AC becomes E2 82 AC. CODE is not checked here; the caller passes
// only codes that CodePoints has let through, or '_'.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | code >> 18));
        out.push_back(char(0x80 | (code >> 12 & 0x3F)));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

std::string LowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether STEM, up to its first dot, is a name Windows keeps for a device.
bool IsDeviceName(const std::string& stem) {
    // Without a dot, find gives npos and substr takes the whole stem. A base of blanks alone is
    // trimmed to nothing, as npos + 1 wraps to 0.
    const std::string base = LowerAscii(stem.substr(0, stem.find('.')));
    // Windows also ignores blanks before the dot: "CON .txt" is CON.
    const std::string trimmed = base.substr(0, base.find_last_not_of(' ') + 1);
    for (const char* pszName : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (trimmed == pszName) return true;
    }
    // The size test comes first: it keeps "com10" out and makes trimmed[3] a real character.
    return trimmed.size() == 4 &&
           (trimmed.compare(0, 3, "com") == 0 || trimmed.compare(0, 3, "lpt") == 0) &&
           trimmed[3] >= '1' && trimmed[3] <= '9';
}

}  // namespace

std::string WindowsFileName(const std::string& name, const std::string& extension,
                            const std::string& fallback, std::set<std::string>& taken) {
    std::vector<uint32_t> codes;
    // Two tests guard strchr: code 0 would match the string's terminator, and a code above 0x7F
    // would be narrowed to a char, so that 0x13C would pass for '<' (0x3C).
    for (const uint32_t code : CodePoints(name)) {
        // A comma too: a scheme's list of files is comma-separated.
        const bool bBad = code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) ||
                          code == 0xFFFD ||
                          (code < 0x80 && std::strchr("<>:\"/\\|?*,", int(code)) != nullptr);
        codes.push_back(bBad ? '_' : code);
    }
    // Cut by code points, before encoding, so that no UTF-8 sequence is split.
    if (codes.size() > kMaxWindowsStem) codes.resize(kMaxWindowsStem);
    size_t first = 0;
    while (first < codes.size() && codes[first] == ' ') ++first;
    // Trimmed after the cut, which can itself leave a blank or dot at the end.
    size_t last = codes.size();
    while (last > first && (codes[last - 1] == ' ' || codes[last - 1] == '.')) --last;
    std::string stem;
    for (size_t k = first; k < last; ++k) AppendUtf8(stem, codes[k]);
    // A name such as ".." is trimmed to nothing and ends here. FALLBACK is taken as it stands,
    // without the replacing and trimming above.
    if (stem.empty()) stem = fallback;
    if (IsDeviceName(stem)) stem = "_" + stem;
    std::string chosen = stem + extension;
    // The extension is part of the comparison: "Busy" with ".cur" becomes "Busy (2).cur" when
    // "busy.cur" is taken, but is free beside "busy.ani".
    for (int n = 2; taken.count(LowerAscii(chosen)) != 0; ++n) {
        chosen = stem + " (" + std::to_string(n) + ")" + extension;
    }
    taken.insert(LowerAscii(chosen));
    return chosen;
}

// For example, 5% "x" becomes "5%% ""x""" with the outer quotes.
std::string InfQuoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        out.push_back(c);
        if (c == '"' || c == '%') out.push_back(c);
    }
    return out + "\"";
}

// FILES needs an entry for every role, as it is indexed without a check. The text is gathered as
// UTF-8 and its encoding chosen at the end, when all names are in it.
std::vector<uint8_t> InstallInf(const std::string& schemeName, const std::string& folder,
                                const std::vector<std::string>& files) {
    const std::vector<CursorRole>& roles = CursorRoles();
    std::string text;
    const auto line = [&text](const std::string& content) { text += content + "\r\n"; };
    line("; A Windows cursor scheme made by anitool. Right-click this file and choose Install,");
    line("; then pick the scheme in the mouse settings' Pointers tab.");
    line("");
    line("[Version]");
    line("signature=\"$CHICAGO$\"");
    line("");
    line("[DefaultInstall]");
    line("CopyFiles = Scheme.Cur");
    line("AddReg = Scheme.Reg");
    line("");
    line("[DestinationDirs]");
    line("Scheme.Cur = 10,\"%CUR_DIR%\"");
    line("");
    line("[Scheme.Reg]");
    std::string list;
    // The comma is written for an empty role too, because a file's place in the list tells its
    // role: with the second of three missing, the list reads "a,,c".
    for (size_t role = 0; role < roles.size(); ++role) {
        if (role > 0) list += ",";
        if (!files[role].empty())
            list += std::string("%10%\\%CUR_DIR%\\%") + roles[role].pszWindows + "%";
    }
    // Not passed through InfQuoted: the % signs here mark keys of [Strings] and must stay single.
    line("HKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,\"" + list + "\"");
    line("");
    line("[Scheme.Cur]");
    for (size_t role = 0; role < roles.size(); ++role) {
        if (!files[role].empty()) line(InfQuoted(files[role]));
    }
    line("");
    line("[Strings]");
    line("CUR_DIR = " + InfQuoted("Cursors\\" + folder));
    line("SCHEME_NAME = " + InfQuoted(schemeName));
    // The keys must be the same pszWindows names that the list above puts between % signs.
    for (size_t role = 0; role < roles.size(); ++role) {
        if (!files[role].empty())
            line(std::string(roles[role].pszWindows) + " = " + InfQuoted(files[role]));
    }
    bool bAscii = true;
    for (const char c : text) bAscii = bAscii && static_cast<unsigned char>(c) < 0x80;
    if (bAscii) return std::vector<uint8_t>(text.begin(), text.end());
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    const auto unit = [&bytes](uint32_t u) {
        bytes.push_back(uint8_t(u));
        bytes.push_back(uint8_t(u >> 8));
    };
    // Above 0xFFFF a code takes two units: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and
    // 0xDE00. Bytes that are no UTF-8 come out as 0xFFFD.
    for (const uint32_t code : CodePoints(text)) {
        if (code < 0x10000) {
            unit(code);
        } else {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

}  // namespace anitool
