// Rewriting the page and step counts and the rate and seq tables for a page added or removed.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// Adding: nPageNumber is the step position of the page added (below 1 or beyond the steps: the
// last), whose rate entry becomes uAddedRate. Removing: nPageNumber is the page removed (from 1);
// its own steps go (see the removal's comment in the source).
int32_t ReWriteANIHeader(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, bool bAddNewPage,
                         int32_t nPageNumber, uint32_t uAddedRate = 0);

// The removal of page nPage (from 1) for a caller that has walked the file: bTables says whether
// the walk found a rate or seq table. Without one the counts are written before anything else
// is read, and no position is sought beyond the tables' places; with one, as ReWriteANIHeader.
int32_t ReWriteANIHeaderOnRemoval(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, int32_t nPage,
                                  bool bTables);

}  // namespace Nimbrel::Kernel::Codecs
