// The Windows side of theme --to-windows: names every Windows file system takes, the install.inf
// read back by the tool's own reader into the same roles, and X names mapped back to roles.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/conversions/cursor_roles.h"
#include "tools/conversions/inf_scheme.h"
#include "tools/conversions/inf_writer.h"

namespace {

using anitool::CursorRoles;

// Covers replacement, trimming, device names, the fallback and the length limit, each with no
// other name taken.
TEST(WindowsFileName, MakesEveryNameSafe) {
    struct Case {
        std::string name;
        std::string extension;
        std::string expected;
    };
    // A control character that is valid UTF-8 becomes one underscore however many bytes it has,
    // while broken UTF-8 gives one for each byte: \xc2\x85 yields one, the encoded surrogate
    // three. The explicit length 11 keeps the final NUL in the string. Device names are matched
    // after trimming, without regard to case or to what follows a dot, but as a whole, so COM10
    // passes. The limit is 64 characters without the extension; 63 x and one é make 65 bytes and
    // still fit.
    const std::vector<Case> cases = {
        {"Arrow", ".cur", "Arrow.cur"},
        {"a<b>c:d\"e/f\\g|h?i*j", ".ani", "a_b_c_d_e_f_g_h_i_j.ani"},
        {std::string("tab\there\x01\x7f\0", 11), "", "tab_here___"},
        {"\xc2\x85next", "", "_next"},         // C1 control, in UTF-8
        {"bad\xff\xfeutf8", "", "bad__utf8"},  // bytes that are no UTF-8
        {"\xed\xa0\x80x", "", "___x"},         // an encoded surrogate
        {"  lead and trail. . ", ".cur", "lead and trail.cur"},
        // A scheme's list is comma-separated: a comma would split the name.
        {"Wait, busy", ".ani", "Wait_ busy.ani"},
        {"CON", ".cur", "_CON.cur"},
        {"con", "", "_con"},
        {"nul.txt", "", "_nul.txt"},
        {"Com1", "", "_Com1"},
        {"LPT9 ", "", "_LPT9"},
        {"COM10", "", "COM10"},
        {"CONSOLE", "", "CONSOLE"},
        {"...", "", "fallback"},
        {"", ".cur", "fallback.cur"},
        {std::string(100, 'x'), ".ani", std::string(64, 'x') + ".ani"},
        // Cut by characters, never inside one.
        {std::string(70, 'x').insert(63, "\xc3\xa9"), "", std::string(63, 'x') + "\xc3\xa9"},
        {"主题 Ünïcødé", ".cur", "主题 Ünïcødé.cur"},
    };
    for (const Case& c : cases) {
        // A new set for each case, so that no result is numbered because of an earlier one.
        std::set<std::string> taken;
        EXPECT_EQ(anitool::WindowsFileName(c.name, c.extension, "fallback", taken), c.expected)
            << c.name;
    }
}

// The calls build on each other, since each adds its result to taken. Wait finds both wait.ani and
// WAIT (2).ani in use and gets (3). The number goes before the extension, and the seeded
// install.inf blocks Install.INF as well.
TEST(WindowsFileName, UniqueWithoutRegardToCase) {
    std::set<std::string> taken{"install.inf"};
    EXPECT_EQ(anitool::WindowsFileName("Install", ".INF", "x", taken), "Install (2).INF");
    EXPECT_EQ(anitool::WindowsFileName("wait", ".ani", "x", taken), "wait.ani");
    EXPECT_EQ(anitool::WindowsFileName("WAIT", ".ani", "x", taken), "WAIT (2).ani");
    EXPECT_EQ(anitool::WindowsFileName("Wait", ".ani", "x", taken), "Wait (3).ani");
}

// Writer and reader are checked against each other: what InstallInf encodes, ParseInfScheme has to
// return unchanged.
TEST(InstallInf, ReadsBackIntoTheSameRoles) {
    struct Case {
        std::string scheme;
        std::string folder;
        bool bWide;  // UTF-16 with its mark beyond ASCII
    };
    // Quotes, percent signs and semicolons all mean something in an .inf file, so these names
    // survive only if the writer escapes them. The folder is passed with its quotes already
    // replaced, while the scheme name keeps them.
    const std::vector<Case> cases = {
        {"Plain", "Plain", false},
        {"Quotes \"and\" 100% ; not a comment", "Quotes _and_ 100% ; not a comment", false},
        {"Ünïcødé 主题 \xf0\x9f\x96\xb1", "Ünïcødé 主题 \xf0\x9f\x96\xb1", true},
    };
    const size_t nRoles = CursorRoles().size();
    for (const Case& c : cases) {
        // One slot for each role in the order of CursorRoles; an empty string stands for a role
        // without a file.
        std::vector<std::string> files(nRoles);
        files[anitool::RoleByWindowsName("Arrow")] = "Arrow.cur";
        files[anitool::RoleByWindowsName("Wait")] = "Wait; busy.ani";
        files[anitool::RoleByWindowsName("Person")] = "50% \"Person\".cur";
        const std::vector<uint8_t> bytes = anitool::InstallInf(c.scheme, c.folder, files);
        // The mark must be there for text beyond ASCII and absent otherwise. The size is tested
        // first so that short output is not read past its end.
        EXPECT_EQ(bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE, c.bWide) << c.scheme;
        const anitool::InfScheme scheme = anitool::ParseInfScheme(bytes);
        EXPECT_TRUE(scheme.bFound);
        EXPECT_EQ(scheme.name, c.scheme);
        for (size_t role = 0; role < nRoles; ++role) {
            if (files[role].empty()) {
                // An unused role must stay empty, or a later file would have slipped into its
                // place.
                EXPECT_EQ(scheme.files[role], "") << CursorRoles()[role].pszWindows;
                continue;
            }
            // The entry is the file in the scheme's folder under the Windows folder (%10%).
            EXPECT_EQ(scheme.files[role], "%10%\\Cursors\\" + c.folder + "\\" + files[role]);
            std::string name, why;
            ASSERT_TRUE(anitool::InfEntryFileName(scheme.files[role], name, why)) << why;
            EXPECT_EQ(name, files[role]);
        }
    }
}

TEST(CursorRoles, XNamesMapBackToTheirRole) {
    std::set<std::string> seen;
    const auto& roles = CursorRoles();
    for (size_t k = 0; k < roles.size(); ++k) {
        // The position in this vector is the expected rank: 0 for the main X name, then the
        // aliases from 1 in their order.
        std::vector<const char*> names{roles[k].pszXName};
        names.insert(names.end(), roles[k].aliases.begin(), roles[k].aliases.end());
        for (size_t rank = 0; rank < names.size(); ++rank) {
            // insert reports false for a name already seen, which would make the mapping back to a
            // role ambiguous.
            EXPECT_TRUE(seen.insert(names[rank]).second) << names[rank] << " names two roles";
            // Starting at 99 exposes a call that returns true without setting its outputs; zeros
            // would pass for the first role and rank.
            size_t role = 99, got = 99;
            ASSERT_TRUE(anitool::RoleByXName(names[rank], role, got)) << names[rank];
            EXPECT_EQ(role, k) << names[rank];
            EXPECT_EQ(got, rank) << names[rank];
        }
    }
    size_t role = 0, rank = 0;
    EXPECT_FALSE(anitool::RoleByXName("zoom-in", role, rank));
    EXPECT_FALSE(anitool::RoleByXName("Left_Ptr", role, rank)) << "X names are case-sensitive";
}

}  // namespace
