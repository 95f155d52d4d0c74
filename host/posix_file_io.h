/// @file
/// The POSIX calls that the reference host's file streams share: opening a regular file,
/// reading at a position until the count is met, and the bounds of a position.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>

namespace Nimbrel::Kernel::Codecs {

/// What Read returns for a failed read.
constexpr uint32_t kFileReadFailed = 0xFFFFFFFFu;

/// The furthest position a descriptor can be read or written at.
constexpr int64_t kMaxFileOffset = std::numeric_limits<off_t>::max();

/// Opens pszName with the open flags given (O_CLOEXEC added), retried when interrupted; -1 when
/// it cannot be opened or is no regular file. The open does not block: a FIFO or a device is
/// refused at once, not waited on. pSize, when not null, gets the file's size.
int OpenRegularFile(const char* pszName, int nFlags, int64_t* pSize);

/// Reads at nPosition until uCount bytes or the end of the file, so that a short count means
/// the end, never an interrupted call; kFileReadFailed when the first read fails. pCalls, when
/// not null, counts each pread.
uint32_t ReadFullyAt(int descriptor, int64_t nPosition, uint8_t* pOut, uint32_t uCount,
                     uint64_t* pCalls);

/// Bytes that can be moved at the position without passing kMaxFileOffset.
inline uint32_t RoomAt(int64_t nPosition, uint32_t uCount) {
    const int64_t room = kMaxFileOffset - nPosition;
    return room < static_cast<int64_t>(uCount) ? static_cast<uint32_t>(room) : uCount;
}

/// The position nOffset from nBase (0 to kMaxFileOffset); -1 below 0 or past kMaxFileOffset.
inline int64_t OffsetFrom(int64_t nBase, int64_t nOffset) {
    // nBase is 0 to kMaxFileOffset, so only a positive offset can overflow.
    if (nOffset > 0 ? nOffset > kMaxFileOffset - nBase : nBase + nOffset < 0) return -1;
    return nBase + nOffset;
}

}  // namespace Nimbrel::Kernel::Codecs
