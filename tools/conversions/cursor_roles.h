// The Windows cursor roles a scheme assigns, and the X cursor names each becomes in a theme.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace anitool {

struct CursorRole {
    const char* pszWindows;              ///< the value name under Control Panel\Cursors: "Arrow"
    const char* pszXName;                ///< the theme's file for the role
    std::vector<const char*> aliases;    ///< symbolic links to it that desktops look for
    std::vector<const char*> fileStems;  ///< usual file names, lower case, letters and digits only
};

// Every role, in the order of a scheme's list in [Scheme.Reg].
const std::vector<CursorRole>& CursorRoles();

// The role of a Windows value name ("arrow", "IBeam"), matched without regard to case; npos for
// a name that is no role.
size_t RoleByWindowsName(const std::string& name);

// The role that a cursor file's name suggests ("Normal Select.ani", "aero_busy.cur", "dgn1.ani"):
// its stem folded to lower-case letters and digits, looked up in the roles' file stems; npos
// when none matches.
size_t RoleByFileName(const std::string& fileName);

// The role an X cursor name stands for, and its rank among the role's names: 0 for the role's
// own X name (pszXName), 1 + k for its k-th alias, so that of several names of one role in a
// theme the lowest rank is taken. False for a name that is no role's (matched exactly: X names
// are case-sensitive).
bool RoleByXName(const std::string& name, size_t& role, size_t& rank);

}  // namespace anitool
