// What an existing output file holds, told by its first bytes, so that a command does not write
// over a file of another kind (a picture given where the output's name was forgotten).
#pragma once

#include <string>

namespace anitool {

enum class FileKind { Ani, Png, Webp, Gif, Xcursor, Html, Other };

// The kind of the bytes at the start of a file (at least the first 16 of it, when it has them).
FileKind SniffFileKind(const std::string& head);

// "an ANI file", "a PNG image", ...
std::string KindName(FileKind kind);

// Whether a command that writes a file of KIND may write PATH: yes when there is no file there
// (a dangling link included), when it is empty, when it is not a regular file (the writer deals
// with FIFOs and devices) or already holds KIND, and with bForce. Else false, with the reason
// and the way out in error.
bool MayWriteOver(const std::string& path, FileKind kind, bool bForce, std::string& error);

}  // namespace anitool
