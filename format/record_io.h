// Reading and writing whole records through the redirects.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Clears the record, then reads it; a short read leaves zeros, which fail the identifier checks
// that follow. Returns the host's count.
template <typename Record>
uint32_t ReadRecord(KernelCodecsRedirects* pRedirects, FileHandle fd, Record& record) {
    Nimbrel::Kernel::Memory::Set(&record, 0, sizeof(record));
    return pRedirects->Read(fd, &record, sizeof(record));
}

// Writes the record whole with one Write; true when every byte was written.
template <typename Record>
bool WriteRecord(KernelCodecsRedirects* pRedirects, FileHandle fd, const Record& record) {
    return pRedirects->Write(fd, &record, sizeof(record)) == sizeof(record);
}

// A host count taken as signed: above 0 means something was read.
inline bool ReadSomething(uint32_t uCount) {
    return static_cast<int32_t>(uCount) > 0;
}
inline bool ReadFailed(uint32_t uCount) {
    return static_cast<int32_t>(uCount) < 0;
}

}  // namespace Nimbrel::Kernel::Codecs
