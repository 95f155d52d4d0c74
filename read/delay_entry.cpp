// One entry of the rate table: a seek to it and a 4-byte read instead of reading the whole
// table for every page, which made loading every page of a long file quadratic.
#include "read/delay_entry.h"

#include "format/record_io.h"
#include "read/header_walk.h"

namespace Nimbrel::Kernel::Codecs {

uint64_t StepRateBytes(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                       int32_t nSteps, int64_t nLength) {
    uint64_t uWanted = nSteps > 0 ? 4 * static_cast<uint64_t>(nSteps) : 0;
    if (uWanted > uChunkSize) uWanted = uChunkSize;
    if (uWanted > 0) {
        const int64_t nHere = pRedirects->Seek(fd, 0, SEEK_ORIGIN_CURRENT);
        const uint64_t uLeft =
            nHere >= 0 && nHere < nLength ? static_cast<uint64_t>(nLength - nHere) : 0;
        if (uWanted > uLeft) uWanted = uLeft;
    }
    return uWanted;
}

bool ReadOneStepRate(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uChunkSize,
                     int32_t nSteps, int64_t nLength, int32_t nIndex, uint32_t& uValue) {
    // The same bound as the whole-table read: what it would have read decides which entries
    // exist.
    const uint64_t uWanted = StepRateBytes(pRedirects, fd, uChunkSize, nSteps, nLength);
    const uint64_t uEntryEnd = nIndex >= 0 ? 4 * (static_cast<uint64_t>(nIndex) + 1) : 0;
    bool bFound = false;
    uint64_t uConsumed = 0;
    if (uEntryEnd != 0 && uEntryEnd <= uWanted) {
        uConsumed = uEntryEnd - 4;
        pRedirects->Seek(fd, static_cast<int64_t>(uConsumed), SEEK_ORIGIN_CURRENT);
        uint32_t uEntry = 0;
        const uint32_t uCount = ReadRecord(pRedirects, fd, uEntry);
        if (uCount == sizeof(uEntry)) {
            uValue = uEntry;
            bFound = true;
            uConsumed = uEntryEnd;
        }
    }
    if (uChunkSize > uConsumed) {
        SkipPayload(pRedirects, fd, static_cast<uint32_t>(uChunkSize - uConsumed));
    }
    return bFound;
}

}  // namespace Nimbrel::Kernel::Codecs
