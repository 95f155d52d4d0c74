// The information query on one page of a file, as a host asks it.
#pragma once

#include <cstdint>
#include <string>

#include "host/codec_interfaces.h"

namespace anitool {

struct InfoOutcome {
    bool bOpened = false;
    std::string openError;  ///< why the file could not be opened
    int32_t nResult = 0;
    Nimbrel::Kernel::Codecs::FILEINFO info;  ///< as the query left it, starting from zeros
    int32_t nPageAsked = 0;
};

// Opens FILE read-only, asks the codec about page nPage (image nImage of it, from 1) and closes
// the file again.
InfoOutcome QueryInfo(const std::string& path, int32_t nPage, int32_t nImage = 1);

// Sets the option that picks image nImage of the page; image 1 asks nothing beyond the classic.
void PickImage(Nimbrel::Kernel::Codecs::LOADFILEOPTION& option, int32_t nImage);

}  // namespace anitool
