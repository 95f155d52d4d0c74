// `anitool theme`: the role of each cursor from the folder's .inf scheme or from its file name,
// each role an Xcursor file under its X name with the aliases desktops look for.
#include "tools/commands/theme_command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include "tools/conversions/cur_file.h"
#include "tools/conversions/cursor_roles.h"
#include "tools/conversions/cursor_shadow.h"
#include "tools/conversions/inf_scheme.h"
#include "tools/conversions/inf_writer.h"
#include "tools/conversions/theme_writer.h"
#include "tools/conversions/xcursor_io.h"
#include "tools/cursors/animation_saver.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/files/display_text.h"
#include "tools/files/whole_file.h"

namespace anitool {

namespace fs = std::filesystem;

namespace {

// An .inf file is a page of text; a larger one is not read.
constexpr size_t kMaxInfBytes = 1 << 20;
// A cursor pack holds a few dozen files; a folder of more is not one, and its list is refused
// rather than held.
constexpr size_t kMaxFolderEntries = 10000;

// One line on stderr, escaped: names and .inf text come from the pack.
void Say(const std::string& line) {
    std::cerr << "anitool: " << ForDisplay(line) << "\n";
}

// The files a pack holds but the theme leaves out, told once the theme is made: a reason met by
// more than a few files is one line (a pack that already carries X names skips a hundred), each
// file on its own line with -v.
class SkipList {
  public:
    explicit SkipList(bool bVerbose) : bVerbose_(bVerbose) {}
    ~SkipList() {
        for (const auto& [reason, names] : reasons_) {
            if (bVerbose_ || names.size() <= kListed) {
                for (const std::string& name : names) Say("skipped " + name + ": " + reason);
                continue;
            }
            std::string shown;
            for (size_t i = 0; i < kListed; ++i) shown += names[i] + ", ";
            Say("skipped " + std::to_string(names.size()) + " files: " + reason + " (" + shown +
                "and " + std::to_string(names.size() - kListed) + " more; -v lists them)");
        }
    }
    SkipList(const SkipList&) = delete;
    SkipList& operator=(const SkipList&) = delete;

    void Add(const std::string& name, const std::string& reason) {
        for (auto& [known, names] : reasons_) {
            if (known == reason) {
                names.push_back(name);
                return;
            }
        }
        reasons_.push_back({reason, {name}});
    }

  private:
    static constexpr size_t kListed = 3;
    bool bVerbose_;
    std::vector<std::pair<std::string, std::vector<std::string>>> reasons_;
};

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

// An entry of the Windows folder.
struct Entry {
    std::string name;     // as listed
    std::string file;     // the folder's regular file it is: the name, or where a link leads
    std::string refusal;  // why it is not read ("" when file is set)
};

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The Windows folder, held open: its entries are looked up and opened through the descriptor,
// so that every file read is one of its own regular files, whatever its links say or the
// folder's path comes to name meanwhile.
class WindowsFolder {
  public:
    WindowsFolder() = default;
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;

    // bNoLink: PATH itself may not be a link (a theme's cursors/ that leads elsewhere).
    bool Open(const std::string& path, std::string& error, bool bNoLink = false) {
        path_ = path;
        dir_.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC |
                                         (bNoLink ? O_NOFOLLOW : 0));
        if (dir_.fd < 0) {
            error = path + (errno == ENOTDIR || errno == ENOENT || errno == ELOOP
                                ? (errno == ELOOP ? ": a link, not followed" : ": not a folder")
                                : ": cannot be opened: " + std::string(std::strerror(errno)));
            return false;
        }
        char* pszReal = realpath(path.c_str(), nullptr);
        if (pszReal == nullptr) {
            error = "cannot resolve " + path + ": " + std::strerror(errno);
            return false;
        }
        real_ = pszReal;
        std::free(pszReal);
        return true;
    }

    // Every entry, sorted by name; false for a folder that cannot be listed or holds more than
    // kMaxFolderEntries.
    bool List(std::vector<Entry>& entries, std::string& error) const {
        const int fd = dup(dir_.fd);
        DIR* pDir = fd < 0 ? nullptr : fdopendir(fd);
        if (pDir == nullptr) {
            error = "cannot list " + path_ + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        rewinddir(pDir);
        errno = 0;
        while (const dirent* pEntry = readdir(pDir)) {
            const std::string name = pEntry->d_name;
            if (name == "." || name == "..") continue;
            if (entries.size() == kMaxFolderEntries) {
                closedir(pDir);
                error = path_ + " holds more than " + std::to_string(kMaxFolderEntries) +
                        " entries: not a cursor pack";
                return false;
            }
            entries.push_back(Classify(name));
            errno = 0;
        }
        const int listErrno = errno;
        closedir(pDir);
        if (listErrno != 0) {
            error = "cannot list " + path_ + ": " + std::strerror(listErrno);
            return false;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return true;
    }

    // ENTRY's file opened for reading, ST its status; -1 with why set when it is no longer a
    // regular file of the folder. Never blocks: a FIFO put there meanwhile is opened without
    // waiting, and refused.
    int OpenFile(const Entry& entry, struct stat& st, std::string& why) const {
        const int fd = openat(dir_.fd, entry.file.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            why = std::string("cannot be opened: ") + std::strerror(errno);
            return -1;
        }
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            why = "not a regular file";
            return -1;
        }
        return fd;
    }

    // A path that reaches the open file FD itself, for readers that take a path: the
    // descriptor's own name under /proc, else (no /proc) the file's name in the folder while
    // it is still that file.
    std::string PathOf(int fd, const struct stat& st, const Entry& entry) const {
        const std::string own = "/proc/self/fd/" + std::to_string(fd);
        struct stat seen;
        if (stat(own.c_str(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino) {
            return own;
        }
        const std::string named = (fs::path(real_) / entry.file).string();
        if (lstat(named.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_dev == st.st_dev &&
            seen.st_ino == st.st_ino) {
            return named;
        }
        return "";
    }

    const std::string& path() const { return path_; }

  private:
    // What NAME is, looked at without following it; a link is followed only as far as the
    // folder's own files (a name resolved within it), and never opened here.
    Entry Classify(const std::string& name) const {
        Entry entry{name, "", ""};
        struct stat st;
        if (fstatat(dir_.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.refusal = std::string("cannot be examined: ") + std::strerror(errno);
            return entry;
        }
        std::string file = name;
        if (S_ISLNK(st.st_mode)) {
            char* pszReal = realpath((fs::path(real_) / name).c_str(), nullptr);
            if (pszReal == nullptr) {
                entry.refusal = "a link that leads nowhere";
                return entry;
            }
            const fs::path target(pszReal);
            std::free(pszReal);
            if (target.parent_path() != fs::path(real_) || !target.has_filename()) {
                entry.refusal = "a link out of " + path_ + ", not followed";
                return entry;
            }
            file = target.filename().string();
            if (fstatat(dir_.fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.refusal = "a link that leads nowhere";
                return entry;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            entry.refusal = "not a regular file";
            return entry;
        }
        entry.file = file;
        return entry;
    }

    Descriptor dir_;
    std::string path_;
    std::string real_;  // the folder's absolute path, links resolved
};

// The .inf file of ENTRY, at most kMaxInfBytes; false with why set.
bool ReadInf(const WindowsFolder& folder, const Entry& entry, std::vector<uint8_t>& bytes,
             std::string& why) {
    struct stat st;
    Descriptor file;
    file.fd = folder.OpenFile(entry, st, why);
    if (file.fd < 0) {
        why = entry.name + ": " + why;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxInfBytes) {
        why = entry.name + ": larger than the " + std::to_string(kMaxInfBytes >> 20) +
              " MiB an .inf file may be";
        return false;
    }
    // Read up to one byte past the bound: a file that grows meanwhile is refused all the same.
    bytes.resize(kMaxInfBytes + 1);
    size_t nHave = 0;
    while (nHave < bytes.size()) {
        const ssize_t n = read(file.fd, bytes.data() + nHave, bytes.size() - nHave);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = entry.name + ": cannot be read: " + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        nHave += static_cast<size_t>(n);
    }
    if (nHave > kMaxInfBytes) {
        why = entry.name + ": larger than the " + std::to_string(kMaxInfBytes >> 20) +
              " MiB an .inf file may be";
        return false;
    }
    bytes.resize(nHave);
    return true;
}

// Reads ENTRY through the folder with read(path, error), the path being the opened file's; the
// error names the file by its path in the folder, never by the path read.
bool ReadEntry(const WindowsFolder& folder, const Entry& entry,
               const std::function<bool(const std::string&, std::string&)>& read,
               std::string& error) {
    struct stat st;
    Descriptor file;
    const std::string shown = (fs::path(folder.path()) / entry.name).string();
    file.fd = folder.OpenFile(entry, st, error);
    if (file.fd < 0) {
        error = shown + ": " + error;
        return false;
    }
    const std::string path = folder.PathOf(file.fd, st, entry);
    if (path.empty()) {
        error = shown + ": changed while it was read";
        return false;
    }
    if (read(path, error)) return true;
    for (size_t at = error.find(path); at != std::string::npos;
         at = error.find(path, at + shown.size())) {
        error.replace(at, path.size(), shown);
    }
    return false;
}

// Loads ENTRY's cursor from the file opened through the folder.
bool LoadEntry(const WindowsFolder& folder, const Entry& entry, CursorAnimation& animation,
               AnimationSizes sizes, std::string& error) {
    return ReadEntry(
        folder, entry,
        [&](const std::string& path, std::string& why) {
            return LoadAnimation(path, animation, why, sizes);
        },
        error);
}

struct Assignment {
    std::string file;  // a name among the folder's entries
    std::string how;   // "from NAME.inf" or "by its name"
    const Entry* pEntry = nullptr;
};

}  // namespace

int RunTheme(const std::string& windowsDir, const std::string& themeDir,
             const ThemeOptions& options) {
    SkipList skips(options.bVerbose);
    WindowsFolder folder;
    std::string error;
    if (!folder.Open(windowsDir, error)) {
        Say(error);
        return 1;
    }
    const std::string overlap = Overlap(windowsDir, themeDir);
    if (!overlap.empty()) {
        Say(overlap);
        return 1;
    }

    // The folder's entries, by name; names from the .inf are looked up among these and nowhere
    // else.
    std::vector<Entry> entries;
    if (!folder.List(entries, error)) {
        Say(error);
        return 1;
    }
    auto findEntry = [&entries](const std::string& name) -> const Entry* {
        const std::string wanted = Lower(name);
        for (const Entry& entry : entries) {
            if (Lower(entry.name) == wanted) return &entry;
        }
        return nullptr;
    };

    bool bFaults = false;
    const size_t nRoles = CursorRoles().size();
    std::vector<Assignment> assigned(nRoles);
    InfScheme scheme;
    std::string schemeFile;
    std::vector<const Entry*> refusalsSaid;  // refused entries the scheme named, told once
    for (const Entry& entry : entries) {
        if (Extension(entry.name) != ".inf") continue;
        std::vector<uint8_t> bytes;
        std::string why;
        if (!entry.refusal.empty()) {
            skips.Add(entry.name, entry.refusal);
            bFaults = true;
            continue;
        }
        if (!ReadInf(folder, entry, bytes, why)) {
            Say(why + "; ignored");
            bFaults = true;
            continue;
        }
        InfScheme found = ParseInfScheme(bytes);
        if (!found.bFound) continue;
        if (!schemeFile.empty()) {
            Say(entry.name + ": a second scheme, ignored (" + schemeFile + " gives the roles)");
            continue;
        }
        scheme = std::move(found);
        schemeFile = entry.name;
    }
    if (!schemeFile.empty()) {
        for (size_t role = 0; role < nRoles; ++role) {
            const std::string& line = scheme.files[role];
            if (line.empty()) continue;
            std::string name;
            std::string why;
            const std::string prefix = schemeFile + ": " + CursorRoles()[role].pszWindows + ": ";
            if (!InfEntryFileName(line, name, why)) {
                Say(prefix + why + ", left out");
                bFaults = true;
                continue;
            }
            const Entry* pEntry = findEntry(name);
            if (pEntry == nullptr) {
                Say(prefix + "no file " + name + " in " + windowsDir + ", left out");
                bFaults = true;
                continue;
            }
            if (!pEntry->refusal.empty()) {
                Say(prefix + pEntry->name + ": " + pEntry->refusal + ", left out");
                refusalsSaid.push_back(pEntry);
                bFaults = true;
                continue;
            }
            assigned[role] = {pEntry->name, "from " + schemeFile, pEntry};
        }
    } else {
        for (const Entry& entry : entries) {
            if (!IsCursorFile(entry.name) || !entry.refusal.empty()) continue;
            const size_t role = RoleByFileName(entry.name);
            if (role == std::string::npos) continue;
            if (!assigned[role].file.empty()) {
                skips.Add(entry.name, std::string(CursorRoles()[role].pszWindows) + " is " +
                                          assigned[role].file);
                continue;
            }
            assigned[role] = {entry.name, "by its name", &entry};
        }
    }
    // Cursor files that no role took are listed, and are no fault; those that are not read
    // are.
    for (const Entry& entry : entries) {
        if (!IsCursorFile(entry.name)) continue;
        const bool bUsed =
            std::any_of(assigned.begin(), assigned.end(),
                        [&entry](const Assignment& a) { return a.pEntry == &entry; });
        if (bUsed) continue;
        const bool bSaid =
            std::find(refusalsSaid.begin(), refusalsSaid.end(), &entry) != refusalsSaid.end();
        if (!entry.refusal.empty()) {
            if (!bSaid) skips.Add(entry.name, entry.refusal);
            bFaults = true;
            continue;
        }
        const bool bReported =
            schemeFile.empty() && RoleByFileName(entry.name) != std::string::npos;
        if (!bReported) skips.Add(entry.name, "no role");
    }

    ThemeBuild build;
    bool bBegun = false;
    size_t nWritten = 0;
    for (size_t role = 0; role < nRoles; ++role) {
        const Assignment& assignment = assigned[role];
        if (assignment.pEntry == nullptr) continue;
        CursorAnimation animation;
        const AnimationSizes sizes =
            options.bFirstImage ? AnimationSizes::First : AnimationSizes::Every;
        if (!LoadEntry(folder, *assignment.pEntry, animation, sizes, error)) {
            Say(error + "; " + CursorRoles()[role].pszWindows + " left out");
            bFaults = true;
            continue;
        }
        if (options.bShadow) AddShadows(animation);
        if (!bBegun) {
            if (!build.Begin(themeDir, options.bForce, error)) {
                Say(error);
                return 1;
            }
            bBegun = true;
        }
        if (!build.AddCursor(role, animation, error)) {
            Say(error);
            return 1;
        }
        ++nWritten;
        std::cout << ForDisplay(std::string(CursorRoles()[role].pszWindows) + ": " +
                                assignment.file + " (" + assignment.how + ") -> cursors/" +
                                CursorRoles()[role].pszXName)
                  << "\n";
    }
    if (nWritten == 0) {
        Say(windowsDir + ": no cursor to make a theme of; nothing written");
        return 1;
    }

    std::error_code ec;
    const std::string folderName = fs::weakly_canonical(windowsDir, ec).filename().string();
    std::string name = ThemeLineText(options.name);
    if (name.empty()) name = ThemeLineText(scheme.name);
    if (name.empty()) name = ThemeLineText(folderName.empty() ? "cursors" : folderName);
    if (!build.Finish(name, "Windows cursors of " + folderName, error)) {
        Say(error);
        return 1;
    }
    std::cout << ForDisplay("wrote " + themeDir + ": theme \"" + name + "\", " +
                            std::to_string(nWritten) + (nWritten == 1 ? " cursor" : " cursors"))
              << "\n";
    return bFaults ? 1 : 0;
}

namespace {

// The Name= of index.theme's [Icon Theme] section, or "".
std::string IndexThemeName(const std::vector<uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    bool bInSection = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            bInSection = line == "[Icon Theme]";
            continue;
        }
        if (bInSection && line.compare(0, 5, "Name=") == 0) return ThemeLineText(line.substr(5));
    }
    return "";
}

// A name of the theme's cursors/ that a role may take: the entry and the rank of its name.
struct XCandidate {
    const Entry* pEntry = nullptr;
    size_t rank = 0;
};

// ENTRY's Xcursor file, every size, read through the folder.
bool LoadXcursorEntry(const WindowsFolder& folder, const Entry& entry, CursorAnimation& animation,
                      XcursorChoice& choice, std::string& error) {
    const int32_t nMaxSide = MaxSide();
    return ReadEntry(
        folder, entry,
        [&](const std::string& path, std::string& why) {
            return ReadXcursor(path, 0, nMaxSide, animation, choice, why);
        },
        error);
}

}  // namespace

int RunThemeToWindows(const std::string& xthemeDir, const std::string& packDir,
                      const ThemeOptions& options) {
    SkipList skips(options.bVerbose);
    std::vector<std::string> unmappedSeen;
    std::vector<std::string>& unmapped = options.pUnmapped ? *options.pUnmapped : unmappedSeen;
    WindowsFolder theme;
    std::string error;
    if (!theme.Open(xthemeDir, error)) {
        Say(error);
        return 1;
    }
    WindowsFolder cursors;
    const std::string cursorsDir = (fs::path(xthemeDir) / "cursors").string();
    if (!cursors.Open(cursorsDir, error, true)) {
        Say(error + " (an X theme holds its cursors in cursors/)");
        return 1;
    }
    {
        std::error_code ec;
        const fs::path source = fs::weakly_canonical(xthemeDir, ec);
        const fs::path pack = fs::weakly_canonical(packDir, ec);
        if (ec) {
            Say("cannot resolve " + packDir + ": " + ec.message());
            return 1;
        }
        if (IsWithin(pack, source) || IsWithin(source, pack)) {
            Say("the pack folder and " + xthemeDir + " may not lie one inside the other");
            return 1;
        }
    }

    // The theme's name: --name, else index.theme's, else its folder's.
    std::string name = ThemeLineText(options.name);
    std::vector<Entry> top;
    if (!theme.List(top, error)) {
        Say(error);
        return 1;
    }
    bool bFaults = false;
    for (const Entry& entry : top) {
        if (entry.name != "index.theme") continue;
        std::vector<uint8_t> bytes;
        std::string why;
        if (!entry.refusal.empty()) {
            Say("index.theme: " + entry.refusal + "; its name is not read");
            bFaults = true;
        } else if (!ReadInf(theme, entry, bytes, why)) {
            Say(why + "; its name is not read");
            bFaults = true;
        } else if (name.empty()) {
            name = IndexThemeName(bytes);
        }
    }
    std::error_code ec;
    const std::string folderName = fs::weakly_canonical(xthemeDir, ec).filename().string();
    if (name.empty()) name = ThemeLineText(folderName.empty() ? "cursors" : folderName);

    std::vector<Entry> entries;
    if (!cursors.List(entries, error)) {
        Say(error);
        return 1;
    }
    // Each role's names in the theme, the lowest rank first; names of no role are listed.
    const size_t nRoles = CursorRoles().size();
    std::vector<std::vector<XCandidate>> candidates(nRoles);
    for (const Entry& entry : entries) {
        size_t role = 0;
        size_t rank = 0;
        if (!RoleByXName(entry.name, role, rank)) {
            unmapped.push_back(entry.name);
            skips.Add(entry.name, entry.refusal.empty() ? "no role" : "no role, " + entry.refusal);
            continue;
        }
        candidates[role].push_back({&entry, rank});
    }
    for (std::vector<XCandidate>& list : candidates) {
        std::sort(list.begin(), list.end(),
                  [](const XCandidate& a, const XCandidate& b) { return a.rank < b.rank; });
    }

    ThemeBuild build;
    if (!build.Begin(packDir, options.bForce, error, BuildKind::WindowsPack)) {
        Say(error);
        return 1;
    }
    std::set<std::string> taken{"install.inf"};
    std::vector<std::string> files(nRoles);
    std::vector<std::string> written;
    for (size_t role = 0; role < nRoles; ++role) {
        const char* pszRole = CursorRoles()[role].pszWindows;
        const Entry* pChosen = nullptr;
        CursorAnimation animation;
        for (const XCandidate& candidate : candidates[role]) {
            const Entry& entry = *candidate.pEntry;
            if (pChosen != nullptr) {
                // Another name of the chosen file is one of its links; another file is told.
                if (entry.refusal.empty() && entry.file == pChosen->file) continue;
                skips.Add(entry.name, std::string(pszRole) + " is " + pChosen->name);
                continue;
            }
            if (!entry.refusal.empty()) {
                Say(std::string(pszRole) + ": skipped " + entry.name + ": " + entry.refusal);
                bFaults = true;
                continue;
            }
            XcursorChoice choice;
            if (!LoadXcursorEntry(cursors, entry, animation, choice, error)) {
                Say(error + "; not " + pszRole);
                bFaults = true;
                continue;
            }
            for (const std::string& note : choice.notes) Say(entry.name + ": " + note);
            pChosen = &entry;
        }
        if (pChosen == nullptr) continue;
        ShareIdenticalPages(animation);
        // One step is a still cursor, a .cur; more make an animated one.
        const bool bStill = animation.steps.size() == 1;
        files[role] = WindowsFileName(pszRole, bStill ? ".cur" : ".ani", "cursor", taken);
        const std::string path = (fs::path(build.buildDir()) / files[role]).string();
        if (bStill) {
            std::vector<uint8_t> bytes;
            if (!EncodeCurFile(animation.pages.front(), bytes, error, true) ||
                !WriteWholeFile(path, bytes, error, Durability::Later)) {
                Say(files[role] + ": " + error);
                return 1;
            }
        } else if (SaveAnimationAsAni(path, animation) != 0) {
            return 1;
        }
        written.push_back(files[role]);
        std::cout << ForDisplay(std::string(pszRole) + ": cursors/" + pChosen->name + " -> " +
                                files[role])
                  << "\n";
    }
    if (written.empty()) {
        Say(xthemeDir + ": no cursor of a Windows role to make a pack of; nothing written");
        return 1;
    }
    std::set<std::string> folderTaken;
    const std::string folder = WindowsFileName(name, "", "cursors", folderTaken);
    const std::vector<uint8_t> inf = InstallInf(name, folder, files);
    if (!WriteWholeFile((fs::path(build.buildDir()) / "install.inf").string(), inf, error,
                        Durability::Later)) {
        Say(error);
        return 1;
    }
    written.push_back("install.inf");
    if (!build.FinishPack(written, error)) {
        Say(error);
        return 1;
    }
    std::cout << ForDisplay("wrote " + packDir + ": scheme \"" + name + "\", " +
                            std::to_string(written.size() - 1) +
                            (written.size() == 2 ? " cursor" : " cursors") + " and install.inf")
              << "\n";
    return bFaults ? 1 : 0;
}

}  // namespace anitool
