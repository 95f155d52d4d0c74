// The validator's look at a file's chunks, beside loading its pages: counts against the chunks
// present, table sizes, sequence entries, the RIFF and frame list sizes, and where the frames end.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace anitool {

struct StructureFinding {
    bool bError = false;  ///< an error: a page is missing, cut short or not a frame
    std::string key;      ///< the kind of finding, the same for every file ("cut short", ...)
    std::string text;     ///< one line for a user
};

struct StructureReport {
    bool bWalked = false;      ///< the headers were there to walk (RIFF, anih, frame list)
    int32_t nFrames = 0;       ///< the animation header's page count
    int32_t nSteps = 0;        ///< its step count
    uint32_t uIconChunks = 0;  ///< whole icon chunks counted in the frame list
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

// Walks FILE's chunks as a validator does. A file that is not an ANI file at all, or cannot be
// read, gives bWalked false and no findings: loading says why.
StructureReport CheckStructure(const std::string& path);
// The same walk over a stream of the file's bytes.
StructureReport CheckStructure(std::istream& in);

}  // namespace anitool
