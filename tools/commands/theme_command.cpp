// `anitool theme`: the role of each cursor from the folder's .inf scheme or from its file name,
// each role an Xcursor file under its X name with the aliases desktops look for.
#include "tools/commands/theme_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

#include "tools/conversions/cursor_roles.h"
#include "tools/conversions/inf_scheme.h"
#include "tools/conversions/theme_writer.h"
#include "tools/cursors/cursor_animation.h"

namespace anitool {

namespace fs = std::filesystem;

namespace {

// An .inf file is a page of text; a larger one is not read.
constexpr std::streamoff kMaxInfBytes = 1 << 20;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : Lower(name.substr(dot));
}

bool IsCursorFile(const std::string& name) {
    const std::string ext = Extension(name);
    return ext == ".ani" || ext == ".cur" || ext == ".ico";
}

// Whether PATH is PARENT or lies inside it (both made absolute and normal).
bool IsWithin(const fs::path& path, const fs::path& parent) {
    auto p = path.begin();
    for (auto q = parent.begin(); q != parent.end(); ++q, ++p) {
        if (q->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

// Why THEME_DIR and WINDOWS_DIR may not be used together, or "".
std::string Overlap(const std::string& windowsDir, const std::string& themeDir) {
    std::error_code ec;
    const fs::path windows = fs::weakly_canonical(windowsDir, ec);
    const fs::path theme = fs::weakly_canonical(themeDir, ec);
    if (ec) return "cannot resolve " + themeDir + ": " + ec.message();
    if (IsWithin(theme, windows)) return "the theme folder may not lie inside " + windowsDir;
    // The theme's cursors/ and build folders are replaced and removed: the cursors may not be
    // in them.
    if (IsWithin(windows, theme / "cursors")) return windowsDir + " lies in the theme's cursors/";
    const fs::path below = windows.lexically_relative(theme);
    if (!below.empty() && below.begin()->string().rfind(".building-", 0) == 0) {
        return windowsDir + " lies in a build folder of the theme";
    }
    return "";
}

bool ReadInf(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxInfBytes) return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

struct Assignment {
    std::string file;  // a name among the folder's files
    std::string how;   // "from NAME.inf" or "by its name"
};

}  // namespace

int RunTheme(const std::string& windowsDir, const std::string& themeDir,
             const ThemeOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(windowsDir, ec)) {
        std::cerr << "anitool: " << windowsDir << ": not a folder\n";
        return 1;
    }
    const std::string overlap = Overlap(windowsDir, themeDir);
    if (!overlap.empty()) {
        std::cerr << "anitool: " << overlap << "\n";
        return 1;
    }

    // The folder's files, by name; names from the .inf are looked up among these and nowhere
    // else.
    std::vector<std::string> files;
    for (fs::directory_iterator it(windowsDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path().filename().string());
    }
    if (ec) {
        std::cerr << "anitool: cannot list " << windowsDir << ": " << ec.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end());
    auto findFile = [&files](const std::string& name) -> std::string {
        const std::string wanted = Lower(name);
        for (const std::string& file : files) {
            if (Lower(file) == wanted) return file;
        }
        return "";
    };

    bool bFaults = false;
    const size_t nRoles = CursorRoles().size();
    std::vector<Assignment> assigned(nRoles);
    InfScheme scheme;
    std::string schemeFile;
    for (const std::string& file : files) {
        if (Extension(file) != ".inf") continue;
        std::vector<uint8_t> bytes;
        if (!ReadInf(fs::path(windowsDir) / file, bytes)) {
            std::cerr << "anitool: " << file << ": cannot be read as an .inf file, ignored\n";
            continue;
        }
        InfScheme found = ParseInfScheme(bytes);
        if (!found.bFound) continue;
        if (!schemeFile.empty()) {
            std::cerr << "anitool: " << file << ": a second scheme, ignored (" << schemeFile
                      << " gives the roles)\n";
            continue;
        }
        scheme = std::move(found);
        schemeFile = file;
    }
    if (!schemeFile.empty()) {
        for (size_t role = 0; role < nRoles; ++role) {
            const std::string& entry = scheme.files[role];
            if (entry.empty()) continue;
            std::string name;
            std::string why;
            const char* pszRole = CursorRoles()[role].pszWindows;
            if (!InfEntryFileName(entry, name, why)) {
                std::cerr << "anitool: " << schemeFile << ": " << pszRole << ": " << why
                          << ", left out\n";
                bFaults = true;
                continue;
            }
            const std::string file = findFile(name);
            if (file.empty()) {
                std::cerr << "anitool: " << schemeFile << ": " << pszRole << ": no file " << name
                          << " in " << windowsDir << ", left out\n";
                bFaults = true;
                continue;
            }
            assigned[role] = {file, "from " + schemeFile};
        }
    } else {
        for (const std::string& file : files) {
            if (!IsCursorFile(file)) continue;
            const size_t role = RoleByFileName(file);
            if (role == std::string::npos) continue;
            if (!assigned[role].file.empty()) {
                std::cerr << "anitool: skipped " << file << ": " << CursorRoles()[role].pszWindows
                          << " is " << assigned[role].file << "\n";
                continue;
            }
            assigned[role] = {file, "by its name"};
        }
    }
    // Cursor files that no role took are listed, and are no fault.
    for (const std::string& file : files) {
        if (!IsCursorFile(file)) continue;
        const bool bUsed = std::any_of(assigned.begin(), assigned.end(),
                                       [&file](const Assignment& a) { return a.file == file; });
        const bool bReported = schemeFile.empty() && RoleByFileName(file) != std::string::npos;
        if (!bUsed && !bReported) std::cerr << "anitool: skipped " << file << ": no role\n";
    }

    ThemeBuild build;
    bool bBegun = false;
    size_t nWritten = 0;
    for (size_t role = 0; role < nRoles; ++role) {
        const Assignment& assignment = assigned[role];
        if (assignment.file.empty()) continue;
        const std::string source = (fs::path(windowsDir) / assignment.file).string();
        CursorAnimation animation;
        std::string error;
        const AnimationSizes sizes =
            options.bFirstImage ? AnimationSizes::First : AnimationSizes::Every;
        if (!LoadAnimation(source, animation, error, sizes)) {
            std::cerr << "anitool: " << error << "; " << CursorRoles()[role].pszWindows
                      << " left out\n";
            bFaults = true;
            continue;
        }
        if (!bBegun) {
            if (!build.Begin(themeDir, options.bForce, error)) {
                std::cerr << "anitool: " << error << "\n";
                return 1;
            }
            bBegun = true;
        }
        if (!build.AddCursor(role, animation, error)) {
            std::cerr << "anitool: " << error << "\n";
            return 1;
        }
        ++nWritten;
        std::cout << CursorRoles()[role].pszWindows << ": " << assignment.file << " ("
                  << assignment.how << ") -> cursors/" << CursorRoles()[role].pszXName << "\n";
    }
    if (nWritten == 0) {
        std::cerr << "anitool: " << windowsDir
                  << ": no cursor to make a theme of; nothing written\n";
        return 1;
    }

    const std::string folder = fs::weakly_canonical(windowsDir, ec).filename().string();
    std::string name = ThemeLineText(options.name);
    if (name.empty()) name = ThemeLineText(scheme.name);
    if (name.empty()) name = ThemeLineText(folder.empty() ? "cursors" : folder);
    std::string error;
    if (!build.Finish(name, "Windows cursors of " + folder, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << themeDir << ": theme \"" << name << "\", " << nWritten
              << (nWritten == 1 ? " cursor" : " cursors") << "\n";
    return bFaults ? 1 : 0;
}

}  // namespace anitool
