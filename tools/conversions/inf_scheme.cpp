// Reading a Windows .inf file's cursor scheme: text decoding, sections, [Strings] and the
// registry lines that name the cursors.
#include "tools/conversions/inf_scheme.h"

#include <cctype>
#include <map>

#include "tools/conversions/cursor_roles.h"

namespace anitool {

namespace {

// Reads the cursor files and the name of a scheme out of the raw bytes of a Windows .inf file.
// ParseInfScheme turns the bytes into UTF-8 with DecodeText, cuts the text into named sections of
// joined, comment-free lines, and gathers the string table before anything else, because the
// registry lines refer to it. Those lines are then split into fields, substituted and matched by
// registry key, filling one file entry per cursor role. InfEntryFileName is a separate step that
// reduces such an entry to its bare file name.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Starts at 2 to skip the byte order mark; an odd byte at the end is dropped.
std::string FromUtf16(const std::vector<uint8_t>& bytes, bool bBigEndian) {
    std::string out;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        uint32_t unit = bBigEndian ? (uint32_t(bytes[at]) << 8) | bytes[at + 1]
                                   : (uint32_t(bytes[at + 1]) << 8) | bytes[at];
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size()) {
            const uint32_t low = bBigEndian ? (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3]
                                            : (uint32_t(bytes[at + 3]) << 8) | bytes[at + 2];
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of 2 consumes the low half; without a
                // valid low half nothing is skipped, and the next unit is decoded on its own.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // a lone surrogate
        AppendUtf8(out, unit);
    }
    return out;
}

bool IsUtf8(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const uint8_t lead = bytes[at];
        // The number of continuation bytes the lead byte calls for, with 9 marking a byte that
        // cannot lead. C0 and C1 are among those, since they could only start overlong forms.
        const size_t n = lead < 0x80                   ? 0
                         : lead >= 0xC2 && lead < 0xE0 ? 1
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xF0 && lead < 0xF5 ? 3
                                                       : 9;
        // at + n is the index of the sequence's last byte, so a sequence cut short by the end of
        // the data is rejected before the loop below reads it.
        if (n == 9 || (n > 0 && at + n >= bytes.size())) return false;
        for (size_t k = 1; k <= n; ++k) {
            if ((bytes[at + k] & 0xC0) != 0x80) return false;
        }
        at += n + 1;
    }
    return true;
}

// Windows-1252's letters beyond Latin-1's, for 0x80 to 0x9F; 0 where it has none.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A byte order mark decides first. Without one, text that passes as UTF-8 is kept as it is, and
// only the rest is read as Windows-1252, where every byte is accepted, so that reading has to be
// tried last.
std::string DecodeText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return FromUtf16(bytes, false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return FromUtf16(bytes, true);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return std::string(bytes.begin() + 3, bytes.end());
    }
    if (IsUtf8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string out;
    for (const uint8_t b : bytes) {
        // 0x80 becomes U+20AC through the table; a byte the table has no letter for, such as 0x81,
        // keeps its own value as the code point.
        const uint32_t code =
            b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : b;
        AppendUtf8(out, code);
    }
    return out;
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which the
    // bytes of non-ASCII UTF-8 would be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A line without its comment (a ; outside quotes).
std::string StripComment(const std::string& line) {
    bool bQuoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
        // A doubled quote inside quotes flips the state twice and so leaves it unchanged.
        if (line[k] == '"') bQuoted = !bQuoted;
        if (line[k] == ';' && !bQuoted) return line.substr(0, k);
    }
    return line;
}

// The comma-separated fields of a line, each trimmed and unquoted ("" inside quotes is a ").
std::vector<std::string> SplitFields(const std::string& line) {
    // The line HKCU,"a,b", c gives the three fields HKCU, a,b and c. There is one field more than
    // there are separating commas, so even an empty line gives one empty field.
    std::vector<std::string> fields;
    std::string field;
    bool bQuoted = false;
    bool bWasQuoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '"') {
            if (bQuoted && k + 1 < line.size() && line[k + 1] == '"') {
                field.push_back('"');
                ++k;
            } else {
                // Blanks before an opening quote are no part of the field.
                if (!bQuoted && !bWasQuoted && Trim(field).empty()) field.clear();
                bQuoted = !bQuoted;
                bWasQuoted = true;
            }
        } else if (c == ',' && !bQuoted) {
            // A quoted field keeps the blanks inside its quotes; only an unquoted one is trimmed.
            fields.push_back(bWasQuoted ? field : Trim(field));
            field.clear();
            bWasQuoted = false;
        } else if (!bQuoted && bWasQuoted && (c == ' ' || c == '\t')) {
            // blanks after a closing quote
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(bWasQuoted ? field : Trim(field));
    return fields;
}

// %key% replaced from [Strings]; %% is a %; an unknown key (a folder number like %10%) stays.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& strings) {
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '%') {
            out.push_back(text[k]);
            continue;
        }
        const size_t end = text.find('%', k + 1);
        if (end == std::string::npos) {
            // A % without a partner starts no key, so the rest of the text is copied as it stands.
            out.append(text, k, std::string::npos);
            break;
        }
        if (end == k + 1) {
            out.push_back('%');
        } else {
            // Looked up in lower case, as ParseInfScheme stores the keys. The replacement is
            // appended without being scanned again, so a % in a string's value starts no further
            // substitution.
            const auto found = strings.find(Lower(text.substr(k + 1, end - k - 1)));
            out += found != strings.end() ? found->second : text.substr(k, end - k + 1);
        }
        // Continues after the closing %, so that it is not taken for the start of another key.
        k = end;
    }
    return out;
}

struct Section {
    std::string name;  // lower case
    std::vector<std::string> lines;
};

std::vector<Section> SplitSections(const std::string& text) {
    // The first section has no name and takes the lines that come before any header, so
    // sections.back() is valid from the start.
    std::vector<Section> sections(1);
    std::string pending;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(StripComment(text.substr(at, end - at)));
        at = end + 1;
        // A \ at the end of a line joins the next one to it.
        if (!line.empty() && line.back() == '\\' && at <= text.size()) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A header without its ] takes the rest of the line as its name.
            const size_t close = line.find(']');
            sections.push_back(
                {Lower(Trim(
                     line.substr(1, close == std::string::npos ? std::string::npos : close - 1))),
                 {}});
            continue;
        }
        sections.back().lines.push_back(line);
    }
    return sections;
}

// Brings a key to one spelling for comparison: "/Control Panel/Cursors/" becomes "control
// panel\cursors".
std::string RegistryKey(std::string key) {
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    key = Lower(Trim(key));
    while (!key.empty() && key.back() == '\\') key.pop_back();
    while (!key.empty() && key.front() == '\\') key.erase(0, 1);
    return key;
}

}  // namespace

InfScheme ParseInfScheme(const std::vector<uint8_t>& bytes) {
    const std::vector<Section> sections = SplitSections(DecodeText(bytes));
    // [Strings] first, then the language sections ([Strings.0409]) for keys it lacks.
    std::map<std::string, std::string> strings;
    // The order of the passes sets the priority, because emplace below never replaces a key
    // already there: [Strings] wins over the language sections, and the first of several equal
    // keys wins within a pass.
    for (const bool bLanguage : {false, true}) {
        for (const Section& section : sections) {
            const bool bStrings = section.name == "strings";
            const bool bLanguageStrings = section.name.rfind("strings.", 0) == 0;
            if (bLanguage ? !bLanguageStrings : !bStrings) continue;
            for (const std::string& line : section.lines) {
                const size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                // Only the first field counts, so an unquoted value ends at its first comma.
                const std::vector<std::string> value = SplitFields(line.substr(eq + 1));
                // %% in a string is a %, as in the lines that use it.
                std::string text = value.empty() ? "" : value[0];
                for (size_t at = text.find("%%"); at != std::string::npos;
                     at = text.find("%%", at + 1)) {
                    // Drops one % of the pair, and the search resumes after the one that is kept:
                    // "%%%%" becomes "%%", not "%".
                    text.erase(at, 1);
                }
                strings.emplace(Lower(Trim(line.substr(0, eq))), text);
            }
        }
    }

    const size_t nRoles = CursorRoles().size();
    InfScheme scheme;
    // One slot per role, in the order of CursorRoles(); an empty string means no file is known for
    // it.
    scheme.files.assign(nRoles, "");
    std::vector<std::string> single(nRoles);
    std::string currentName;
    bool bListSeen = false;
    // Lines are taken from every section except the string tables, whatever its name; the root and
    // key fields decide whether a line matters.
    for (const Section& section : sections) {
        if (section.name == "strings" || section.name.rfind("strings.", 0) == 0) continue;
        for (const std::string& line : section.lines) {
            std::vector<std::string> fields = SplitFields(line);
            // The fields are root, key, value name, flags and data, so a line with fewer than five
            // carries no data.
            if (fields.size() < 5) continue;
            const std::string root = Lower(fields[0]);
            if (root != "hkcu" && root != "hkey_current_user") continue;
            // Substituted only after splitting, so that a comma in a string's value cannot shift
            // the fields.
            for (std::string& field : fields) field = Substitute(field, strings);
            // A value's data left unquoted spreads over the fields that follow.
            std::string data = fields[4];
            for (size_t k = 5; k < fields.size(); ++k) data += "," + fields[k];
            const std::string key = RegistryKey(fields[1]);
            const std::string value = Trim(fields[2]);
            // Only the first scheme list in the file is used; the lines of later ones match
            // neither branch.
            if (key == "control panel\\cursors\\schemes" && !bListSeen) {
                bListSeen = true;
                scheme.name = value;
                size_t role = 0;
                size_t at = 0;
                // A file's position in the list is its role: "a.cur,,c.cur" fills roles 0 and 2
                // and leaves 1 empty. Entries beyond the last role are ignored, and a list that is
                // too short leaves the remaining roles empty.
                while (role < nRoles && at <= data.size()) {
                    size_t comma = data.find(',', at);
                    if (comma == std::string::npos) comma = data.size();
                    scheme.files[role++] = Trim(data.substr(at, comma - at));
                    at = comma + 1;
                }
            } else if (key == "control panel\\cursors") {
                if (value.empty()) {
                    currentName = Trim(data);  // the default value: the scheme in use
                } else {
                    const size_t role = RoleByWindowsName(value);
                    // Names that match no role are skipped, and the first line with a file for a
                    // role wins.
                    if (role != std::string::npos && single[role].empty()) {
                        single[role] = Trim(data);
                    }
                }
            }
        }
    }
    for (size_t role = 0; role < nRoles; ++role) {
        // The scheme list has priority; values set for single cursors only fill its gaps. One file
        // for any role is enough for bFound.
        if (scheme.files[role].empty()) scheme.files[role] = single[role];
        if (!scheme.files[role].empty()) scheme.bFound = true;
    }
    if (scheme.name.empty()) scheme.name = currentName;
    return scheme;
}

bool InfEntryFileName(const std::string& entry, std::string& fileName, std::string& why) {
    std::string part;
    std::vector<std::string> parts;
    for (const char c : Trim(entry) + "\\") {
        if (c == '\\' || c == '/') {
            parts.push_back(Trim(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    // Checks all the parts, not only the last: an entry with ".." anywhere is refused even though
    // just its file name would be returned. The parts are trimmed already, so blanks around the
    // dots do not hide them.
    for (const std::string& each : parts) {
        if (each == "..") {
            why = "\"" + entry + "\" climbs out of its folder";
            return false;
        }
    }
    fileName = parts.back();
    if (fileName.empty() || fileName == ".") {
        why = "\"" + entry + "\" names no file";
        return false;
    }
    return true;
}

}  // namespace anitool
