// Files written whole or not at all: made as an unnamed file beside their path (O_TMPFILE; a
// ".NAME.part-PID-N" file where there are none) and renamed over it once complete, so that a
// failed or killed command leaves no half-written file and, but for the instant between the
// link and the rename, no temporary one; a name a killed writer left is removed by the next
// write of the same path. A symbolic link is followed (a dangling one to the file it names), so
// the link stays; a FIFO or character device is written straight through, never replaced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace anitool {

enum class Durability {
    Later,  ///< the caller syncs many files at once (SyncWrittenFiles)
    Now     ///< the file and its folder entry are on disk when the call returns true
};

// Writes PATH through write(file, error), which returns false (with error set) when it fails.
// On any failure nothing is left under a temporary name and a regular PATH is as it was (a FIFO
// or device may have received part of the bytes).
bool WriteWholeFile(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                    std::string& error, Durability durability);

// Puts FOLDER's entries on disk (fsync of the folder itself), so that a rename into it lasts.
// False with error set when the system refuses.
bool SyncFolder(const std::string& folder, std::string& error);

// Writes BYTES as PATH, the same way.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                    Durability durability);

}  // namespace anitool
