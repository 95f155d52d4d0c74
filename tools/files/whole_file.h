// Files written whole or not at all: made under a temporary name beside their path and renamed
// over it once complete, so that a failed or killed command leaves no half-written file.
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
// On any failure nothing is left under the temporary name and PATH is as it was.
bool WriteWholeFile(const std::string& path, const std::function<bool(FILE*, std::string&)>& write,
                    std::string& error, Durability durability);

// Puts FOLDER's entries on disk (fsync of the folder itself), so that a rename into it lasts.
// False with error set when the system refuses.
bool SyncFolder(const std::string& folder, std::string& error);

// Writes BYTES as PATH, the same way.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                    Durability durability);

}  // namespace anitool
