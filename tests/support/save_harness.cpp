// The save tests' fake row conversion, expected pages and file parser.
#include "tests/support/save_harness.h"

#include "codec/result_codes.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"
#include "read/page_loading.h"
#include "tests/support/ani_builder.h"
#include "write/save_driver.h"

namespace anitest {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// Appends the low 16 bits of v, low byte first, whatever the host's byte order; higher bits are
// dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Chunk codes as a little-endian read gives them, so PutU32 writes their letters in order: kicon,
// 0x6E6F6369, becomes the bytes 69 63 6F 6E, "icon".
constexpr uint32_t kRIFF = 0x46464952, kACON = 0x4E4F4341, kLIST = 0x5453494C, kanih = 0x68696E61,
                   krate = 0x65746172, kseq = 0x20716573, kfram = 0x6D617266, kicon = 0x6E6F6369;

}  // namespace

// Red equals the index, so no two of the 256 entries are alike and a shifted or swapped palette
// shows. Blue wraps at a byte: entry 85 gives 256, stored as 0.
RgbQuad FakePaletteEntry(uint32_t i) {
    RgbQuad entry;
    entry.rgbRed = static_cast<uint8_t>(i);
    entry.rgbGreen = static_cast<uint8_t>(255 - i);
    entry.rgbBlue = static_cast<uint8_t>(i * 3 + 1);
    entry.rgbReserved = static_cast<uint8_t>(i ^ 0x5A);  // carried unchanged
    return entry;
}

int32_t FakeSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                         uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t /*nLines*/,
                         FILESAVECALLBACK /*pfnCallback*/, void* pUserData,
                         SAVEFILESTRUCT** ppSaveStruct) {
    auto* fake = static_cast<FakeConversion*>(pUserData);
    ++fake->nInits;
    fake->uFlagsSeen = *puFlags;
    // The save structure is linked and handed out before the failure return below, so Clean can
    // find the fake even after an Init that failed.
    fake->saveStruct.pHostState = fake;
    *ppSaveStruct = &fake->saveStruct;
    if (fake->nInitResult < 1) return fake->nInitResult;
    for (uint32_t i = 0; i < 256; ++i) fake->saveStruct.aOutPalette[i] = FakePaletteEntry(i);
    // Success is reported here while the output bitmap and row buffer pointers stay as the caller
    // set them.
    if (fake->bYieldNothing) return 1;
    fake->out.Width = pBitmap->Width;
    fake->out.Height = pBitmap->Height;
    fake->out.BitsPerPixel = nBits;
    fake->out.BytesPerLine = Stride(pBitmap->Width, nBits);
    // The caller gets a pointer into this vector, so it must not be resized until the save is done
    // with the buffer.
    fake->rowBuffer.assign(fake->out.BytesPerLine, 0);
    *ppOutBitmap = &fake->out;
    *ppRowBuffer = fake->rowBuffer.data();
    return 1;
}

int32_t FakeSaveFileGetRows(BitmapHandle* /*pBitmap*/, BitmapHandle* pOutBitmap,
                            uint8_t* pRowBuffer, int32_t nRow, int32_t /*nLines*/,
                            uint32_t /*uFlags*/, FILESAVECALLBACK /*pfnCallback*/, void* pUserData,
                            SAVEFILESTRUCT* /*pSaveStruct*/) {
    auto* fake = static_cast<FakeConversion*>(pUserData);
    ++fake->nGetRows;
    fake->rowsAsked.push_back(nRow);
    // The counter has already been raised, so calls number from 1 and a setting of 0 never
    // matches. A failing call is still recorded in rowsAsked but leaves the row buffer as it was.
    if (fake->nGetRows == fake->nFailAtGetRow) return fake->nFailResult;
    for (uint32_t i = 0; i < pOutBitmap->BytesPerLine; ++i) {
        pRowBuffer[i] = FakeConversion::RowByte(nRow, i);
    }
    return 1;
}

void FakeSaveFileClean(BitmapHandle* /*pBitmap*/, BitmapHandle** ppOutBitmap, uint32_t* /*puFlags*/,
                       uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct) {
    // Clean nulls the caller's pointer at its end, so a second call through the same pointer
    // returns here and is not counted.
    if (ppSaveStruct == nullptr || *ppSaveStruct == nullptr) return;
    auto* fake = static_cast<FakeConversion*>((*ppSaveStruct)->pHostState);
    ++fake->nCleans;
    if (fake->pRedirects != nullptr) {
        // Taken at the moment of the call, so a test can tell whether streams were closed before
        // Clean or only after it. Without pRedirects the count stays -1.
        fake->nOpenStreamsAtClean = fake->pRedirects->nOpens - fake->pRedirects->nCloses;
    }
    fake->nLiveBlocksAtClean = N_LiveAllocations();
    if (fake->nInits == 0) fake->bCleanAfterInit = false;
    *ppOutBitmap = nullptr;
    *ppRowBuffer = nullptr;
    *ppSaveStruct = nullptr;
}

// Leaves out every fourth pixel, one further right on each row: x = 0, 4 on row 0 and x = 1, 5 on
// row 1. The slant makes a mask with its rows in the wrong order differ from the right one.
bool InTestRegion(int32_t x, int32_t nRow) {
    return (x + 3 * nRow) % 4 != 0;
}

void PrepareSource(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nViewPerspective,
                   bool bRegion) {
    N_InitBitmap(&bitmap, 0, nWidth, nHeight, 24);
    N_AllocateBitmap(&bitmap, 0x800);
    bitmap.ViewPerspective = nViewPerspective;
    bitmap.bHasRegion = bRegion;
    // Emptied first because the loop appends; a bitmap prepared twice would otherwise keep its old
    // region in front.
    bitmap.aRegion.clear();
    if (!bRegion) return;
    // One entry per pixel, row after row in the bitmap's own row numbering, whatever the view
    // perspective.
    for (int32_t row = 0; row < nHeight; ++row) {
        for (int32_t x = 0; x < nWidth; ++x) bitmap.aRegion.push_back(InTestRegion(x, row) ? 1 : 0);
    }
}

// The dispatch holds pointers to this object's other members, so a setup has to stay where it was
// built. Tests can change option, conversion or dispatch between construction and Run.
SaveSetup::SaveSetup(int32_t nWidth, int32_t nHeight, int32_t nBits, int32_t nViewPerspective) {
    PrepareSource(source, nWidth, nHeight, nViewPerspective);
    conversion.pRedirects = &redirects;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = kSaveName;
    dispatch.pBitmap = &source;
    dispatch.nBits = nBits;
    dispatch.pSaveFileOption = &option;
    dispatch.pUserData = &conversion;
    dispatch.SaveFileInit = FakeSaveFileInit;
    dispatch.SaveFileGetRows = FakeSaveFileGetRows;
    dispatch.SaveFileClean = FakeSaveFileClean;
}

// The fake's counters are not reset here: on a second Run, nGetRows and nFailAtGetRow go on
// counting from the first.
int32_t SaveSetup::Run() {
    return fltSave(dispatch);
}

std::vector<uint8_t> ExpectedPage(int32_t nWidth, int32_t nHeight, int32_t nBits,
                                  int32_t nViewPerspective) {
    const uint32_t w = static_cast<uint32_t>(nWidth), h = static_cast<uint32_t>(nHeight);
    const uint32_t stride = Stride(nWidth, nBits), maskStride = Stride(nWidth, 1);
    const uint32_t entries = nBits <= 8 ? (1u << nBits) : 0;
    // The bitmap header, the palette at 4 bytes an entry, then colour and mask rows. An 8x4 page
    // at 4 bits, with both strides 4, takes 40 + 64 + 8 * 4 = 136 bytes.
    const uint32_t bytesInRes = 40 + 4 * entries + (stride + maskStride) * h;
    std::vector<uint8_t> out;
    PutU32(out, kicon);
    // The 22 bytes are the 6-byte resource header and one 16-byte directory entry; the same sum is
    // the image offset written below.
    PutU32(out, bytesInRes + 22);
    PutU16(out, 0);
    PutU16(out, 2);
    PutU16(out, 1);
    // The entry has one byte each for width and height, so 256 is stored as 0, which the icon
    // format reads as 256.
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(h));
    // The colour count has only a byte too: 16 at 4 bits, but 0 from 8 bits up.
    out.push_back(static_cast<uint8_t>(nBits < 8 ? 1u << nBits : 0));
    out.push_back(0);
    PutU32(out, 0);
    PutU32(out, bytesInRes);
    PutU32(out, 22);
    PutU32(out, 40);
    PutU32(out, w);
    // An icon image's header counts colour and mask rows together, hence twice the height, while
    // the image size below covers the colour rows alone.
    PutU32(out, 2 * h);
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(nBits));
    PutU32(out, 0);
    PutU32(out, stride * h);
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        const RgbQuad e = FakePaletteEntry(i);
        out.insert(out.end(), {e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved});
    }
    // Maps a file row, bottom first, to a source row. In a bottom-left view they agree; otherwise
    // a height of 4 gives 3, 2, 1, 0.
    auto rowAt = [&](int32_t i) {
        return nViewPerspective == VIEW_BOTTOM_LEFT ? i : nHeight - 1 - i;
    };
    for (int32_t i = 0; i < nHeight; ++i) {
        for (uint32_t b = 0; b < stride; ++b) out.push_back(FakeConversion::RowByte(rowAt(i), b));
    }
    // File mask: a set bit outside the region, pad bits set too (the host's 0 pad bits inverted).
    for (int32_t i = 0; i < nHeight; ++i) {
        std::vector<uint8_t> row(maskStride, 0xFF);
        for (int32_t x = 0; x < nWidth; ++x) {
            // The leftmost pixel is the highest bit. Source row 0 at width 8 keeps the bits of x =
            // 0 and 4, so its first byte is 0x88.
            if (InTestRegion(x, rowAt(i))) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<uint8_t> ExpectedNewFile(int32_t nWidth, int32_t nHeight, int32_t nBits,
                                     int32_t nViewPerspective) {
    const std::vector<uint8_t> page = ExpectedPage(nWidth, nHeight, nBits, nViewPerspective);
    // The 80 bytes before the page are the RIFF header (12), the anih chunk (44), the rate chunk
    // (12) and the list header (12). A 166-byte page makes a file of 246.
    const uint32_t length = 80 + static_cast<uint32_t>(page.size());
    std::vector<uint8_t> out;
    PutU32(out, kRIFF);
    PutU32(out, length - 8);
    PutU32(out, kACON);
    for (uint32_t v :
         {kanih, 36u, 36u, 1u, 1u, 0u, 0u, static_cast<uint32_t>(nBits), 1u, 10u, 1u}) {
        PutU32(out, v);
    }
    // The list starts at byte 68 and its size leaves out its own 8-byte header: 246 - 68 - 8 =
    // 170, which is the kfram code plus the 166-byte page.
    for (uint32_t v : {krate, 4u, 6u, kLIST, length - 68 - 8, kfram}) PutU32(out, v);
    out.insert(out.end(), page.begin(), page.end());
    return out;
}

std::vector<uint8_t> ParsedAni::Page(const std::vector<uint8_t>& bytes, size_t k) const {
    // Page 0 or one past the last makes at() throw. The bytes passed in must be those that were
    // parsed, since only positions are kept.
    const Chunk& chunk = icons.at(k - 1);
    return std::vector<uint8_t>(bytes.begin() + chunk.uPos,
                                bytes.begin() + chunk.uPos + 8 + chunk.uSize);
}

// Stops at the first thing out of place and returns what it had read so far with bValid still
// false.
ParsedAni ParseAni(const std::vector<uint8_t>& bytes) {
    ParsedAni parsed;
    const size_t n = bytes.size();
    if (n < 12 || ReadU32(bytes, 0) != kRIFF || ReadU32(bytes, 8) != kACON) return parsed;
    parsed.uRiffSize = ReadU32(bytes, 4);
    size_t pos = 12;
    // An optional list before the header is stepped over by its size alone. If that leads past the
    // end, the next check stops the parse.
    if (pos + 8 <= n && ReadU32(bytes, pos) == kLIST) pos += 8 + size_t{ReadU32(bytes, pos + 4)};
    if (pos + 44 > n || ReadU32(bytes, pos) != kanih) return parsed;
    parsed.uAnihPos = static_cast<uint32_t>(pos);
    parsed.nFrames = static_cast<int32_t>(ReadU32(bytes, pos + 12));
    parsed.nSteps = static_cast<int32_t>(ReadU32(bytes, pos + 16));
    pos += 44;
    // Reads a step table if it is next. An absent table counts as success and leaves pos alone;
    // only one running past the end gives false. Leftover bytes are skipped: size 10 yields two
    // entries, yet pos moves on by the full 10.
    auto table = [&](uint32_t id, bool& present, auto& entries) {
        if (pos + 8 > n || ReadU32(bytes, pos) != id) return true;
        const size_t size = ReadU32(bytes, pos + 4);
        if (pos + 8 + size > n) return false;
        present = true;
        for (size_t i = 0; i + 4 <= size; i += 4) {
            entries.push_back(static_cast<typename std::decay_t<decltype(entries)>::value_type>(
                ReadU32(bytes, pos + 8 + i)));
        }
        pos += 8 + size;
        return true;
    };
    // The order is fixed: with seq first, the rate chunk behind it is met where the frame list
    // should be, and the parse stops.
    if (!table(krate, parsed.bRate, parsed.rate) || !table(kseq, parsed.bSeq, parsed.seq)) {
        return parsed;
    }
    if (pos + 12 > n || ReadU32(bytes, pos) != kLIST || ReadU32(bytes, pos + 8) != kfram) {
        return parsed;
    }
    parsed.uListPos = static_cast<uint32_t>(pos);
    parsed.uListSize = ReadU32(bytes, pos + 4);
    pos += 12;
    while (pos + 8 <= n && ReadU32(bytes, pos) == kicon) {
        const uint32_t size = ReadU32(bytes, pos + 4);
        if (pos + 8 + size > n) return parsed;
        parsed.icons.push_back({static_cast<uint32_t>(pos), size});
        pos += 8 + size;
    }
    // Even one byte after the last icon chunk makes the file invalid. The number of icons is not
    // compared with nFrames here.
    parsed.bValid = pos == n;
    return parsed;
}

std::vector<uint8_t> Damage::Build() const {
    // Builds a fresh file on each call and damages the description before it is encoded, so one
    // entry can be built repeatedly.
    AniFile file = MakeAni(3, 8, 4, 4);
    apply(file);
    return file.Build();
}

std::vector<Damage> EditDamages() {
    using Bytes = std::vector<uint8_t>;
    constexpr int32_t kBad = RESULT_BAD_FORMAT;
    return {
        // The size fix-up takes the frame list to run to the end of the file.
        {"RateAfterTheFrameList",
         [](AniFile& f) { f.trailing = {'r', 'a', 't', 'e', 4, 0, 0, 0, 6, 0, 0, 0}; }, kBad},
        {"PadByteAfterAnOddChunk",
         [](AniFile& f) {
             // An odd payload of 31 bytes, followed by the single pad byte that RIFF puts after
             // odd chunks.
             f.frames.back().rawPayload = Bytes(31, 0);
             f.trailing = {0};
         },
         kBad},
        {"ChunkBetweenTablesAndFrames",
         [](AniFile& f) { f.extraBeforeFrameList = {'j', 'u', 'n', 'k', 0, 0, 0, 0}; }, kBad},
        // The table rewrite sizes the tables from nSteps alone; a replacement rewrites neither.
        {"RateSizeDisagreesWithSteps", [](AniFile& f) { f.nSteps = 2; }, kBad, true},
        {"SeqSizeDisagreesWithSteps",
         [](AniFile& f) {
             f.seq = std::vector<int32_t>{0, 1, 2, 1};
         },
         kBad, true},
        {"RateRunsPastTheEnd",
         [](AniFile& f) {
             // 4000 steps at 4 bytes each match the 16000 claimed below, so comparing size with
             // steps finds nothing wrong; only the end of the file gives the damage away.
             f.nSteps = 4000;
             f.rateCkSize = 16000;
         },
         kBad},
        {"RateSizeAllOnes", [](AniFile& f) { f.rateCkSize = 0xFFFFFFFFu; }, kBad},
        {"SeqBeforeRate",
         [](AniFile& f) {
             f.seq = std::vector<int32_t>{0, 1, 2};
             f.seqBeforeRate = true;
         },
         kBad},
        // Counts and chunks the walk cannot trust.
        {"HugePageCount", [](AniFile& f) { f.nFrames = 0x7FFFFFFF; }, kBad},
        {"FewerChunksThanPages", [](AniFile& f) { f.nFrames = 4; }, kBad},
        {"NoPages", [](AniFile& f) { f.nFrames = 0; }, RESULT_PAGE_NOT_FOUND},
        {"NegativeSteps",
         [](AniFile& f) {
             // With no rate table left, there is no table size for the negative count to disagree
             // with.
             f.rate.reset();
             f.nSteps = -1;
         },
         kBad},
        {"ChunkSizeBeyondTheFile", [](AniFile& f) { f.frames[1].ckSize = 0xFFFFFFFFu; }, kBad},
        {"NotAnIconChunk", [](AniFile& f) { f.frames[2].ckID = 0x6E6F6378; }, kBad},
        // Not an ANI file at all.
        {"NotRiff", [](AniFile& f) { f.riffId = 0x58464952; }, kBad},
        {"NotAcon", [](AniFile& f) { f.formType = 0x56454157; }, kBad},
        {"NotAFrameList", [](AniFile& f) { f.listType = 0x6F666E69; }, kBad},
    };
}

int64_t SweepFaults(FaultKind kind, int64_t nFaultableCalls, const FaultRun& run) {
    // Five faultable calls give runs for k = 1 to 6; in the last the planned fault lies beyond the
    // calls counted. Zero calls still give one run.
    for (int64_t k = 1; k <= nFaultableCalls + 1; ++k) run(kind, k);
    return nFaultableCalls + 1;
}

std::vector<uint8_t> LoadBack(MemoryRedirects& redirects, const char* pszFile, int32_t nPage,
                              int32_t nWidth, int32_t nHeight, int32_t nBits, uint32_t uLoadFlags,
                              int32_t nImage) {
    BitmapHandle target;
    if (!PrepareBitmapForPage(target, nWidth, nHeight, nBits)) return {};
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    // The image flag and number are set together, so with nImage 0 the option keeps its default
    // ImageNumber.
    option.Flags = uLoadFlags | (nImage > 0 ? LOAD_OPTION_IMAGE : 0u);
    if (nImage > 0) option.ImageNumber = nImage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = pszFile;
    dispatch.pBitmap = &target;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = PutRowCallback;
    dispatch.uNominalBufSize = 4096;
    std::vector<uint8_t> rgba;
    // Cleared on either failure, so a conversion that stopped partway cannot pass for a page.
    if (fltLoad(dispatch) != RESULT_SUCCESS || !BitmapToRgba(target, rgba)) rgba.clear();
    N_FreeBitmap(&target);
    return rgba;
}

}  // namespace anitest
