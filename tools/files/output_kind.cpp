// What an existing output file holds, told by its first bytes.
#include "tools/files/output_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace anitool {

namespace {

// Decides whether an output path may be overwritten, by comparing what the file there holds with
// the kind about to be written. MayWriteOver reads the first bytes, SniffFileKind matches them
// against known signatures, and KindName supplies the words for the refusal. Only the start of the
// file is examined, never its name or extension.
bool StartsWith(const std::string& text, size_t at, const char* pszPrefix) {
    return text.compare(at, std::strlen(pszPrefix), pszPrefix) == 0;
}

// A web page starts, after a byte-order mark and white space, with a doctype, <html or a
// comment.
bool LooksLikeHtml(const std::string& head) {
    size_t at = StartsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    // 14 is the length of "<!doctype html", the longest prefix tested. Lowering the case makes
    // "\n<HTML>" match as "<html".
    std::string rest = head.substr(at, 14);
    std::transform(rest.begin(), rest.end(), rest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return StartsWith(rest, 0, "<!doctype html") || StartsWith(rest, 0, "<html") ||
           StartsWith(rest, 0, "<!--");
}

}  // namespace

FileKind SniffFileKind(const std::string& head) {
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "ACON")) return FileKind::Ani;
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP")) return FileKind::Webp;
    if (StartsWith(head, 0, "\x89PNG\r\n\x1a\n")) return FileKind::Png;
    if (StartsWith(head, 0, "GIF87a") || StartsWith(head, 0, "GIF89a")) return FileKind::Gif;
    if (StartsWith(head, 0, "Xcur")) return FileKind::Xcursor;
    // Tried last, as it is a looser test on text after the fixed signatures.
    if (LooksLikeHtml(head)) return FileKind::Html;
    return FileKind::Other;
}

std::string KindName(FileKind kind) {
    switch (kind) {
        case FileKind::Ani:
            return "an ANI file";
        case FileKind::Png:
            return "a PNG image";
        case FileKind::Webp:
            return "a WebP image";
        case FileKind::Gif:
            return "a GIF image";
        case FileKind::Xcursor:
            return "an Xcursor file";
        case FileKind::Html:
            return "a web page";
        case FileKind::Other:
            break;
    }
    // Reached for Other; the switch has no default, so compilers that warn about unhandled
    // enumerators can point out a new kind.
    return "a file of another kind";
}

bool MayWriteOver(const std::string& path, FileKind kind, bool bForce, std::string& error) {
    // With force the path is not even opened, so an unreadable file passes as well.
    if (bForce) return true;
    // Not blocking, so that a FIFO's open does not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        // Saved at once, because the stat call below may change errno before the message is built.
        const int nError = errno;
        // Nothing there, or something the writer itself refuses with its own reason.
        if (nError == ENOENT || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return true;
        }
        error = path + ": exists and cannot be read to tell what it holds (" +
                std::strerror(nError) + "); use --force to replace it";
        return false;
    }
    std::string head(64, '\0');
    ssize_t nRead = -1;
    // Asks the open descriptor, not the path, so the type checked belongs to the very file that is
    // read.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            nRead = read(fd, head.data(), head.size());
        } while (nRead < 0 && errno == EINTR);
    } else {
        close(fd);
        return true;
    }
    close(fd);
    if (nRead == 0) return true;  // an empty file holds nothing to lose
    // Cut to what was read, so the padding zeros are not sniffed. A failed read leaves an empty
    // head, which counts as Other and is therefore refused when, say, an ANI file is to be
    // written.
    head.resize(nRead > 0 ? size_t(nRead) : 0);
    const FileKind found = SniffFileKind(head);
    if (found == kind) return true;
    // A recognised kind is named and an unknown one is not: a PNG in the way of an ANI gives
    // "exists and is a PNG image, not an ANI file", plain text gives "exists and is not an ANI
    // file".
    error = path + ": exists and is " +
            (found == FileKind::Other ? std::string("not ") + KindName(kind) : KindName(found)) +
            (found == FileKind::Other ? "" : ", not " + KindName(kind)) +
            "; name another output, or use --force to replace it";
    return false;
}

}  // namespace anitool
