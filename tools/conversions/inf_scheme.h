// The cursor scheme of a Windows .inf file: which file each role takes, and the scheme's name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anitool {

struct InfScheme {
    std::string name;                ///< the scheme's name, %strings% replaced; may be empty
    std::vector<std::string> files;  ///< per role of CursorRoles(): the entry as written, or ""
    bool bFound = false;             ///< the file assigns at least one role
};

// Reads the scheme of an .inf file's bytes (UTF-16 with a byte-order mark, UTF-8, or 8-bit text
// taken as Windows-1252): the comma list of a `HKCU,"Control Panel\Cursors\Schemes",NAME,,LIST`
// line in Windows' role order, and `HKCU,"Control Panel\Cursors",ROLE,,FILE` lines for roles
// the list leaves empty. %key% is replaced from [Strings]; sections, keys and role names are
// matched without regard to case.
InfScheme ParseInfScheme(const std::vector<uint8_t>& bytes);

// The file name an entry names ("%10%\Cursors\Neon\busy.ani" -> "busy.ani"): the part after the
// last \ or /. False, with why set, for an entry that climbs out of its folder (a ".." part) or
// names no file.
bool InfEntryFileName(const std::string& entry, std::string& fileName, std::string& why);

}  // namespace anitool
