// The validator's look at a file's layout: the map's findings as they stand. Errors are what
// makes a page missing, cut short or something other than itself; warnings are what the codec
// tolerates.
#include "tools/cursors/structure_check.h"

#include <string>

#include "codec/result_codes.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"
#include "tools/cursors/codec_options.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

StructureReport MapOf(KernelCodecsRedirects& redirects, FileHandle fd) {
    FileMap map;
    if (fd == nullptr || fltMapFile(&redirects, fd, LoadOptionFlags(), map) != RESULT_SUCCESS) {
        return StructureReport{};
    }
    return CheckStructure(map);
}

}  // namespace

bool StructureReport::HasErrors() const {
    for (const StructureFinding& finding : findings) {
        if (finding.bError) return true;
    }
    return false;
}

size_t StructureReport::Warnings() const {
    size_t n = 0;
    for (const StructureFinding& finding : findings) n += finding.bError ? 0 : 1;
    return n;
}

StructureReport CheckStructure(const FileMap& map) {
    StructureReport report;
    if (!map.bAnih) return report;
    report.bWalked = map.nFrameList >= 0;
    report.nFrames = map.anih.nFrames;
    report.nSteps = map.anih.nSteps;
    const uint64_t uFrames = report.nFrames > 0 ? static_cast<uint64_t>(report.nFrames) : 0;
    for (const MapPage& page : map.pages) {
        if (!page.bWhole) break;
        ++report.uIconChunks;
    }
    if (report.bWalked && report.uIconChunks < uFrames)
        report.uFirstBadPage = report.uIconChunks + 1;
    for (const MapFinding& finding : map.findings) {
        // Pad bytes after odd chunks are what RIFF asks for and every load here skips them: the
        // map notes them, the validator does not warn.
        if (std::string(finding.pszCode) == "pad-skipped") continue;
        report.findings.push_back({finding.bError, finding.pszCode, finding.text, finding.nOffset});
        if (std::string(finding.pszCode) == "image-past-chunk" && finding.nPage > 0) {
            report.pagesPastChunk.push_back(static_cast<uint64_t>(finding.nPage));
        }
    }
    return report;
}

bool MapFile(const std::string& path, FileMap& map) {
    FileRedirects redirects;
    OpenStream stream(redirects, path, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    return stream.get() != nullptr &&
           fltMapFile(&redirects, stream.get(), LoadOptionFlags(), map) == RESULT_SUCCESS;
}

StructureReport CheckStructure(const std::string& path) {
    FileMap map;
    return MapFile(path, map) ? CheckStructure(map) : StructureReport{};
}

StructureReport CheckStructure(const std::vector<uint8_t>& bytes) {
    MemoryRedirects redirects;
    redirects.files["file"] = bytes;
    FileHandle fd = redirects.Open("file", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    StructureReport report = MapOf(redirects, fd);
    if (fd != nullptr) redirects.Close(fd);
    return report;
}

}  // namespace anitool
