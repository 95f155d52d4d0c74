// The check an existing file passes before it is edited in place. The editors take the frame
// list to be the last chunk and to consist of icon chunks up to the end of the file, and the
// step tables to hold nSteps entries; a file that breaks those assumptions would be corrupted by
// the edit, so it is refused before anything is written.
#pragma once

#include <cstdint>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

enum class EditCheck {
    Editable,
    NotAniHeader,  ///< no "RIFF" "ACON" header, or no "anih" where it must be (also unreadable)
    BadLayout,     ///< counts, tables, frame list or frames an in-place edit would corrupt
    SeekFailed,    ///< the stream reported a failed seek
};

// What the check found; the fields are filled as far as the walk got (nFrames and nSteps once
// the animation header was read).
struct EditLayout {
    uint32_t uLength = 0;
    int32_t nFrames = 0;
    int32_t nSteps = 0;
    bool bRate = false;
    bool bSeq = false;
    uint32_t uAnihPos = 0;       ///< the animation header
    uint32_t uRatePos = 0;       ///< the rate table's chunk header (with bRate)
    uint32_t uSeqPos = 0;        ///< the seq table's chunk header (with bSeq)
    uint32_t uFrameListPos = 0;  ///< F, the frame list header
    uint32_t uIconChunks = 0;    ///< icon chunks from F + 12 to the end of the file
    uint32_t uPagePos = 0;       ///< chunk header of the page asked for; 0 when not reached
    uint32_t uPageSize = 0;      ///< that chunk's ckSize
};

// Whether the step tables must hold exactly nSteps entries: only edits that rewrite them (insert,
// append, delete) need that; a replacement leaves them alone.
enum class TableRule { MatchSteps, AnySize };

// Walks the whole file from offset 0: "RIFF" "ACON", an optional LIST, "anih" with nFrames >= 1
// and nSteps >= 0, optional rate and seq tables inside the file (of exactly 4 * nSteps bytes
// under TableRule::MatchSteps), "LIST" "fram", then icon chunks that end exactly at the end of
// the file, at least nFrames of them. uLocatePage (from 1; 0 for none) names a page whose chunk is
// reported. The walk is bounded by the file's length. The stream position afterwards is
// unspecified.
EditCheck CheckEditableFile(DUMMYDISPATCH& pDispatch, FileHandle nFileHandle, uint32_t uLocatePage,
                            EditLayout& layout, TableRule tables = TableRule::MatchSteps);

}  // namespace Nimbrel::Kernel::Codecs
