// Windows cursor packs written: names fit for Windows file systems, and the install.inf that
// Windows' right-click Install takes (the reader beside it, inf_scheme, reads it back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace anitool {

// The longest name (in characters, without the extension) WindowsFileName gives: a pack's folder
// and file names stay well inside Windows' 260-character paths under C:\Windows\Cursors.
constexpr size_t kMaxWindowsStem = 64;

// NAME (UTF-8, from a theme) as a file or folder name that every Windows file system takes, with
// EXTENSION (".cur", or "") after it: the characters < > : " / \ | ? *, the comma (a scheme's
// list is comma-separated) and control characters,
// and bytes that are no UTF-8, become _; blanks at the start and dots and blanks at the end go;
// the stem is cut to kMaxWindowsStem characters; a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with any extension) gets a _ in front; an empty name becomes FALLBACK. A name already in
// TAKEN (lower case: Windows tells names apart without regard to case) gets " (2)", " (3)", ...;
// the name given is added to TAKEN.
std::string WindowsFileName(const std::string& name, const std::string& extension,
                            const std::string& fallback, std::set<std::string>& taken);

// A value for an .inf line in double quotes: " doubled, % doubled (%% is a %).
std::string InfQuoted(const std::string& text);

// The install.inf of a pack whose cursors are FILES (per role of CursorRoles(), "" for a role it
// lacks), to be copied into %10%\Cursors\FOLDER (10 is the Windows folder) and offered as the
// scheme SCHEME_NAME: [Version], [DefaultInstall] (CopyFiles, AddReg), [DestinationDirs],
// [Scheme.Reg] with the scheme's list in Windows' role order, [Scheme.Cur] listing each file, and
// [Strings]. Lines end in CR LF; the file is ASCII when every name is, else UTF-16 LE with its
// byte-order mark, which is how Windows reads an .inf beyond its code page.
std::vector<uint8_t> InstallInf(const std::string& schemeName, const std::string& folder,
                                const std::vector<std::string>& files);

}  // namespace anitool
