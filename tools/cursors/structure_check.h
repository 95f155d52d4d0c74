// The validator's look at a file's layout, beside loading its pages: the file map's findings
// (counts against the chunks present, table sizes, sequence entries, the RIFF and frame list
// sizes, pad bytes, each page's image against its chunk and directory entry), each with its code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/file_map.h"

namespace anitool {

struct StructureFinding {
    bool bError = false;  ///< an error: a page is missing, cut short or not itself
    std::string key;      ///< the map's stable code ("page-cut-short", ...)
    std::string text;     ///< one line for a user
    int64_t nOffset = 0;  ///< where in the file
};

struct StructureReport {
    bool bWalked = false;      ///< the headers were there to walk (RIFF, anih, frame list)
    int32_t nFrames = 0;       ///< the animation header's page count
    int32_t nSteps = 0;        ///< its step count
    uint32_t uIconChunks = 0;  ///< whole frames counted in the frame list
    /// The first page that is cut short, not a frame or missing (from 1); 0 when all are there.
    /// No page from it on can load as itself, whatever the codec makes of it.
    uint64_t uFirstBadPage = 0;
    /// Pages whose image, as a load reads it, runs past their own chunk: each loads, but not as
    /// itself.
    std::vector<uint64_t> pagesPastChunk;
    std::vector<StructureFinding> findings;

    bool HasErrors() const;
    size_t Warnings() const;
};

// The report of a map. A file that is not an ANI file at all, or has no animation header, gives
// bWalked false and no findings: loading says why.
StructureReport CheckStructure(const Nimbrel::Kernel::Codecs::FileMap& map);
// The same for FILE, mapped with the tool's load options.
StructureReport CheckStructure(const std::string& path);
// The map of FILE with the tool's load options; false when it cannot be opened or is no ANI file.
bool MapFile(const std::string& path, Nimbrel::Kernel::Codecs::FileMap& map);
// The same for a file's bytes held in memory.
StructureReport CheckStructure(const std::vector<uint8_t>& bytes);

}  // namespace anitool
