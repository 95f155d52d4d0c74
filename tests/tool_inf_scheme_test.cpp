// The .inf scheme reader: which file each role takes for the ways cursor packs write their .inf
// files, the text encodings they come in, and the entries that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/conversions/cursor_roles.h"
#include "tools/conversions/inf_scheme.h"

namespace {

using anitool::CursorRoles;
using anitool::InfEntryFileName;
using anitool::InfScheme;
using anitool::ParseInfScheme;
using anitool::RoleByFileName;

// Each char is converted modulo 256, so an escape such as \xe9 arrives as the byte 0xE9 even where
// char is signed. The 8-bit and UTF-8 cases below depend on that.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Widens each char with a zero byte instead of decoding UTF-8, so the input has to be ASCII. After
// the mark, "A" becomes 41 00 in little-endian order and 00 41 in big-endian order.
std::vector<uint8_t> Utf16(const std::string& ascii, bool bBigEndian) {
    std::vector<uint8_t> out =
        bBigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (const char c : ascii) {
        out.push_back(bBigEndian ? 0 : static_cast<uint8_t>(c));
        out.push_back(bBigEndian ? static_cast<uint8_t>(c) : 0);
    }
    return out;
}

// A role index outside files gives a text that equals no expected entry, so a bad role name shows
// up as a failed comparison and not as a read past the end.
std::string RoleFile(const InfScheme& scheme, const std::string& role) {
    const size_t k = anitool::RoleByWindowsName(role);
    return k < scheme.files.size() ? scheme.files[k] : "(no role " + role + ")";
}

// The place in the list decides the role. Two commas follow the first two entries and twelve more
// stand before link.cur, which makes it the fifteenth entry, the one expected for Hand. Dropping a
// comma would move it to another role. %NAME%, %DIR% and %a% need the [Strings] section that the
// cases append.
const char* const kSchemeLine =
    "[Scheme.Reg]\r\n"
    "HKCU,\"Control Panel\\Cursors\\Schemes\",\"%NAME%\",,\"%10%\\%DIR%\\%a%,%10%\\%DIR%\\h.ani,"
    ",,,,,,,,,,,,%10%\\%DIR%\\link.cur\"\r\n";

// One .inf text and everything expected from it. A role that is not listed is expected to be
// empty, so stray entries are caught too.
struct SchemeCase {
    // Shown through SCOPED_TRACE, since the bytes alone would not tell which case failed.
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    // An empty list also means that bFound must be false.
    std::vector<std::pair<const char*, const char*>> roles;  // role -> entry; others empty
};

TEST(InfScheme, RolesAndNameFromTheWaysPacksWriteThem) {
    // Placed after the scheme line, so names have to be resolved once the whole text is known. The
    // spaces around the equals sign and the comment behind the closing quote must not end up in
    // the values.
    const std::string strings =
        "[Strings]\r\nNAME = \"Neon\"\r\nDIR=\"Cursors\\Neon\"\r\n"
        "a = \"arrow.cur\" ; the pointer\r\n";
    // %10% has no key in [Strings] and stays as written, like %X%, while %% turns into a single
    // percent sign: 100%% reads as 100%. In the unquoted list the continued line joins up to
    // a.cur, %X%.ani, c.cur, which fill the first three roles. The byte 0x80 tells Windows-1252
    // from Latin-1, as it must come out as the euro sign. The \x63 is a plain c, written as an
    // escape because a bare c would be read as one more hex digit of \xe8.
    const std::vector<SchemeCase> cases = {
        {"scheme list with [Strings] after it",
         Bytes(kSchemeLine + strings),
         "Neon",
         {{"Arrow", "%10%\\Cursors\\Neon\\arrow.cur"},
          {"Help", "%10%\\Cursors\\Neon\\h.ani"},
          {"Hand", "%10%\\Cursors\\Neon\\link.cur"}}},
        {"UTF-16 LE with its mark",
         Utf16(kSchemeLine + strings, false),
         "Neon",
         {{"Arrow", "%10%\\Cursors\\Neon\\arrow.cur"},
          {"Help", "%10%\\Cursors\\Neon\\h.ani"},
          {"Hand", "%10%\\Cursors\\Neon\\link.cur"}}},
        {"UTF-16 BE with its mark",
         Utf16(kSchemeLine + strings, true),
         "Neon",
         {{"Arrow", "%10%\\Cursors\\Neon\\arrow.cur"},
          {"Help", "%10%\\Cursors\\Neon\\h.ani"},
          {"Hand", "%10%\\Cursors\\Neon\\link.cur"}}},
        {"one line per role, any case, a language's strings, the default value as the name",
         Bytes("[WREG]\nhkey_current_user, \"control panel/cursors\" , ,0x00020000,\"%S%\"\n"
               "HKCU,\"Control Panel\\Cursors\",ibeam,0x00020000,\"%10%\\x\\%T%\"\n"
               "HKCU,\"Control Panel\\Cursors\",NotARole,,\"n.cur\"\n"
               "HKCU,\"Control Panel\\Cursors\",Person,,person.ani\n"
               "[strings.0409]\ns=\"Lang\"\nt = \"beam.cur\"\n"),
         "Lang",
         {{"IBeam", "%10%\\x\\beam.cur"}, {"Person", "person.ani"}}},
        {"list left unquoted, a continued line, %% and an unknown key kept",
         Bytes("[Scheme.Reg]\nHKCU,\"Control Panel\\Cursors\\Schemes\",100%%,, a.cur , \\\n"
               " %X%.ani,c.cur\n"),
         "100%",
         {{"Arrow", "a.cur"}, {"Help", "%X%.ani"}, {"AppStarting", "c.cur"}}},
        {"the list gives a role; a line for it does not change it, and fills an empty one",
         Bytes("[Scheme.Reg]\nHKCU,\"Control Panel\\Cursors\\Schemes\",S,,\"a.cur,,w.ani\"\n"
               "[Wreg]\nHKCU,\"Control Panel\\Cursors\",Arrow,,\"other.cur\"\n"
               "HKCU,\"Control Panel\\Cursors\",Help,,\"help.cur\"\n"),
         "S",
         {{"Arrow", "a.cur"}, {"Help", "help.cur"}, {"AppStarting", "w.ani"}}},
        {"8-bit Windows-1252 text",
         Bytes("[Scheme.Reg]\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"Caf\xe9 \x80\",,"
               "\"fl\xe8\x63he.ani\"\n"),
         "Caf\xc3\xa9 \xe2\x82\xac",
         {{"Arrow", "fl\xc3\xa8\x63he.ani"}}},
        {"UTF-8 with its mark, a comment holding a list line",
         Bytes("\xef\xbb\xbf[Scheme.Reg]\n; HKCU,\"Control Panel\\Cursors\\Schemes\",X,,\"z\"\n"
               "HKCU,\"Control Panel\\Cursors\\Schemes\",\"\xc3\xa9t\xc3\xa9\",,\"e;1.cur\"\n"),
         "\xc3\xa9t\xc3\xa9",
         {{"Arrow", "e;1.cur"}}},
        {"other keys and machine-wide lines give nothing",
         Bytes("[Reg]\nHKLM,\"Control Panel\\Cursors\",Arrow,,\"a.cur\"\n"
               "HKCU,\"Control Panel\\Mouse\",Arrow,,\"a.cur\"\n"),
         "",
         {}},
    };
    // Compares all roles and not just the listed ones, so a file that lands in a second or wrong
    // role fails the case.
    for (const SchemeCase& each : cases) {
        SCOPED_TRACE(each.what);
        const InfScheme scheme = ParseInfScheme(each.bytes);
        EXPECT_EQ(scheme.name, each.name);
        EXPECT_EQ(scheme.bFound, !each.roles.empty());
        // The lists run in parallel, one file slot for each role even when nothing was found.
        ASSERT_EQ(scheme.files.size(), CursorRoles().size());
        for (const auto& role : CursorRoles()) {
            std::string want;
            for (const auto& given : each.roles) {
                // Wrapped in std::string to compare the characters, as == on two char pointers
                // would compare addresses. A role in the table that is not spelled exactly as
                // pszWindows is passed over silently.
                if (std::string(given.first) == role.pszWindows) want = given.second;
            }
            EXPECT_EQ(RoleFile(scheme, role.pszWindows), want) << role.pszWindows;
        }
    }
}

// Only the last part of an entry is wanted, whichever slash separates the parts.
TEST(InfScheme, EntryFileNames) {
    const std::vector<std::pair<const char*, const char*>> kept = {
        {"%10%\\Cursors\\Neon\\busy.ani", "busy.ani"},
        {"C:/Windows/Cursors/a b.cur", "a b.cur"},
        {"plain.cur", "plain.cur"},
        {"..busy.ani", "..busy.ani"},  // a name that starts with dots climbs nowhere
    };
    for (const auto& entry : kept) {
        std::string name, why;
        EXPECT_TRUE(InfEntryFileName(entry.first, name, why)) << entry.first;
        EXPECT_EQ(name, entry.second);
    }
    // A part that is exactly two dots refuses the entry wherever it stands, even if a plain name
    // follows as in x/../y.ani. An entry ending in a separator has no file name left.
    for (const char* refused :
         {"..\\secret.ani", "a\\..\\..\\b.cur", "x/../y.ani", "..", "%10%\\Cursors\\", "", "."}) {
        std::string name, why;
        EXPECT_FALSE(InfEntryFileName(refused, name, why)) << refused;
        // A refusal must also give its reason.
        EXPECT_FALSE(why.empty());
    }
}

TEST(CursorRoles, FileNamesAndXNames) {
    // Upper case, a missing extension and a prefix as in aero_busy.cur still lead to a role.
    const std::vector<std::pair<const char*, const char*>> names = {
        {"Normal Select.ani", "Arrow"}, {"aero_busy.cur", "Wait"},
        {"DGN1.ANI", "SizeNWSE"},       {"working_in_background.ani", "AppStarting"},
        {"Text.cur", "IBeam"},          {"alt.cur", "UpArrow"},
        {"work.ani", "AppStarting"},    {"link", "Hand"},
        {"Location Select.ani", "Pin"}};
    for (const auto& each : names) {
        const size_t role = RoleByFileName(each.first);
        // Stops before the lookup below, because npos would index far outside the roles.
        ASSERT_LT(role, CursorRoles().size()) << each.first;
        EXPECT_STREQ(CursorRoles()[role].pszWindows, each.second) << each.first;
    }
    // A known word is not enough when more is attached to it: busy2 is not busy, and
    // normal.ani.bak does not count as normal.
    for (const char* none : {"busy2.ani", "random.cur", ".ani", "normal.ani.bak"}) {
        EXPECT_EQ(RoleByFileName(none), std::string::npos) << none;
    }
    // Every X name and alias is one file of cursors/: none may serve two roles.
    std::vector<std::string> seen;
    for (const auto& role : CursorRoles()) {
        seen.push_back(role.pszXName);
        for (const char* alias : role.aliases) seen.push_back(alias);
    }
    // Sorting brings equal names side by side, so adjacent_find reaches the end only if no name
    // occurs twice. The vector holds std::string, so the text is compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
