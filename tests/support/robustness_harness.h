// Runs the codec's operations the way a host does, on files held in a MemoryRedirects, and
// checks the promises that hold whatever the input: a known result code, every stream closed,
// every bitmap and conversion given back, refused edits leaving the file as it was, and edits
// that succeed leaving a file that reads back. Shared by the robustness tests and the fuzz
// targets, so it reports broken promises as text instead of through a test framework.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/bitmap_kernel.h"
#include "host/codec_interfaces.h"
#include "host/memory_stream.h"

namespace anitest {

using Nimbrel::Kernel::BitmapHandle;
using Nimbrel::Kernel::Codecs::FaultKind;
using Nimbrel::Kernel::Codecs::FILEINFO;
using Nimbrel::Kernel::Codecs::MemoryRedirects;

// Broken promises, one line each.
struct Findings {
    std::vector<std::string> items;
    void Add(const std::string& what) { items.push_back(what); }
    bool Empty() const { return items.empty(); }
    std::string Text() const;
};

// The codes each operation may return, host values aside.
bool IsInfoCode(int32_t nResult);
bool IsLoadCode(int32_t nResult);
bool IsSaveCode(int32_t nResult);
bool IsDeleteCode(int32_t nResult);

// The value the checking row callback returns to stop a load; no codec code has it.
inline constexpr int32_t kStopValue = 4242;
// The host value the counting row conversion of saves fails a row with (EditPlan::nFailAtGetRow).
inline constexpr int32_t kRowFailure = -77;

// How a load is driven.
struct LoadPlan {
    int32_t nPage = 1;  ///< asked of the query, then of the load
    uint32_t uNominalBufSize = 4096;
    int32_t nStopAtRow = -1;        ///< the callback returns kStopValue at this row
    int32_t nBitsOverride = 0;      ///< a depth other than the query's, for the image search
    int32_t nWidthDelta = 0;        ///< a bitmap wider or narrower than the page
    uint64_t uMaxPixels = 1 << 20;  ///< larger pages get a bitmap without pixel memory
    uint32_t uLoadFlags = 0;        ///< LOAD_OPTION_* bits of the query and the load
    int32_t nPagePosition = 0;      ///< their LOADFILEOPTION::PagePosition
    int32_t nImage = 1;             ///< their LOADFILEOPTION::ImageNumber
    FaultKind faultKind = FaultKind::None;  ///< a fault in the load's own calls (not the query's)
    int64_t nFaultAt = 0;
};

// What a load gave.
struct LoadOutcome {
    int32_t nInfoResult = 0;
    int32_t nResult = 0;     ///< the load's result; the query's when the query failed
    bool bLoaded = false;    ///< the query succeeded and the load was made
    bool bHeld = false;      ///< the bitmap had pixel memory
    int32_t nRows = 0;       ///< rows the callback received
    int64_t nFaultable = 0;  ///< calls of the load that the fault kind could hit
    bool bFaultHit = false;
    FILEINFO info;
    std::unique_ptr<BitmapHandle> pBitmap;  ///< the target, with what the load set
};

// The information query on file `name` (opened directly, as the host opens it for the query),
// with the LOAD_OPTION_* bits and page position given.
int32_t CheckedInfo(MemoryRedirects& redirects, const std::string& name, int32_t nPage,
                    FILEINFO& info, Findings& findings, uint32_t uLoadFlags = 0,
                    int32_t nPagePosition = 0, int32_t nImage = 1);

// The query, a bitmap prepared from its answer as the tool prepares it, then the load.
LoadOutcome CheckedLoad(MemoryRedirects& redirects, const std::string& name, const LoadPlan& plan,
                        Findings& findings);

// The query of page 1, then query and load of every page up to nMaxPages.
void CheckedLoadAll(MemoryRedirects& redirects, const std::string& name, int32_t nMaxPages,
                    uint32_t uNominalBufSize, Findings& findings, uint32_t uLoadFlags = 0);

// A small source bitmap for saves and its region, drawn from a seed. Depth 1, 4, 8, 16, 24 or 32.
struct SourceShape {
    int32_t nWidth = 4;
    int32_t nHeight = 3;
    int32_t nBits = 24;
    int32_t nViewPerspective = Nimbrel::Kernel::VIEW_TOP_LEFT;
    bool bRegion = true;
    bool bAlpha = false;  ///< 32 bits: ORDER_BGRA with alpha drawn like the pixels
    uint32_t uSeed = 1;
    uint32_t uColours = 0;      ///< distinct colours to draw from; 0: as many as the depth allows
    std::vector<uint8_t> data;  ///< pixel and region bytes; empty: drawn from the seed
};
// False when the kernel cannot describe or allocate it.
bool BuildSource(const SourceShape& wanted, BitmapHandle& bitmap);

// The edits of an existing file.
enum class EditKind { Delete, Insert, Replace, AppendFlag, AppendByPage, Overwrite };
const char* EditName(EditKind kind);

struct EditPlan {
    EditKind kind = EditKind::Delete;
    int32_t nPage = 1;
    int32_t nBits = 4;   ///< output depth of a save
    SourceShape source;  ///< the page a save writes
    FaultKind faultKind = FaultKind::None;
    int64_t nFaultAt = 0;
    int32_t nFailAtGetRow = 0;  ///< the host's row conversion fails at this call (from 1)
    int32_t nInitResult = 1;    ///< the host's Init answers this instead when not 1
    uint32_t uOptionFlags = 0;  ///< more SAVEFILEOPTION::Flags bits, such as the modern frames
};

struct EditOutcome {
    int32_t nResult = 0;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    int64_t nFaultable = 0;  ///< calls the fault kind could hit in this run
    bool bFaultHit = false;
};

// One edit of file `name` with the reference row conversion, checked for codes, closed streams,
// bitmaps, conversions and refusals that change nothing. With bCheckResult (and no fault), a
// successful edit is also checked against what it should have made of the file, and the file is
// queried and every page loaded.
EditOutcome CheckedEdit(MemoryRedirects& redirects, const std::string& name, const EditPlan& plan,
                        bool bCheckResult, Findings& findings);

// The chunks of a file, walked leniently; for the checks of edited files.
struct AniLayout {
    bool bWalked = false;  ///< RIFF ACON, anih, frame list found, every chunk inside the file
    bool bInfoList = false;
    uint32_t uInfoListEnd = 0;
    uint32_t uAnihPos = 0;
    int32_t nFrames = 0;
    int32_t nSteps = 0;
    bool bRate = false;
    std::vector<uint32_t> rate;
    bool bSeq = false;
    std::vector<int32_t> seq;
    uint32_t uRiffSize = 0;
    uint32_t uListPos = 0;
    uint32_t uListSize = 0;
    struct Chunk {
        uint32_t uPos;
        uint32_t uSize;
        bool bSearchable;  ///< an icon chunk the page search walks through
        bool bWhole;       ///< one image of a depth the loader reads, lying inside the chunk
    };
    std::vector<Chunk> chunks;  ///< from the frame list's first chunk to the end of the file
    std::vector<uint8_t> ChunkBytes(const std::vector<uint8_t>& bytes, size_t i) const;
};
AniLayout WalkAni(const std::vector<uint8_t>& bytes);

}  // namespace anitest
