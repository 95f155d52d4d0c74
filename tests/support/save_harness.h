// Support for the save, edit and deletion tests: a fake row conversion that hands out known rows
// and a known palette and counts its calls, a parser that lays out a written file, and a sweep
// that injects a fault at every stream call of an operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/bitmap_kernel.h"
#include "host/codec_interfaces.h"
#include "host/memory_stream.h"
#include "tests/support/ani_builder.h"

namespace anitest {

using Nimbrel::Kernel::BitmapHandle;
using Nimbrel::Kernel::RgbQuad;
using Nimbrel::Kernel::Codecs::FaultKind;
using Nimbrel::Kernel::Codecs::MemoryRedirects;
using Nimbrel::Kernel::Codecs::SAVEDISPATCH;
using Nimbrel::Kernel::Codecs::SAVEFILEOPTION;
using Nimbrel::Kernel::Codecs::SAVEFILESTRUCT;

inline constexpr const char* kSaveName = "save.ani";

// A row conversion whose output is known in advance: row r of the output holds
// FakeConversion::RowByte(r, i) at byte i, the palette entry i is FakePaletteEntry(i). Its user
// data is the FakeConversion itself; Clean finds it through SAVEFILESTRUCT::pHostState.
struct FakeConversion {
    int32_t nInitResult = 1;
    int32_t nFailAtGetRow = 0;  ///< the GetRows call (from 1) that returns nFailResult; 0: none
    int32_t nFailResult = 0;
    bool bYieldNothing = false;  ///< Init succeeds but yields no output bitmap

    int32_t nInits = 0;
    int32_t nGetRows = 0;
    int32_t nCleans = 0;
    bool bCleanAfterInit = true;  ///< false when Clean ran without an Init before it
    uint32_t uFlagsSeen = 0;      ///< the flags Init was handed
    std::vector<int32_t> rowsAsked;
    // What was still held when Clean ran: streams open and kernel pixel blocks live.
    const MemoryRedirects* pRedirects = nullptr;
    int64_t nOpenStreamsAtClean = -1;
    int64_t nLiveBlocksAtClean = -1;

    BitmapHandle out;
    std::vector<uint8_t> rowBuffer;
    SAVEFILESTRUCT saveStruct;

    static uint8_t RowByte(int32_t nRow, uint32_t i) {
        return static_cast<uint8_t>(nRow * 13 + i * 7 + 5);
    }
};
RgbQuad FakePaletteEntry(uint32_t i);

int32_t FakeSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, int32_t nBits,
                         uint32_t* puFlags, uint8_t** ppRowBuffer, int32_t nLines,
                         Nimbrel::Kernel::Codecs::FILESAVECALLBACK pfnCallback, void* pUserData,
                         SAVEFILESTRUCT** ppSaveStruct);
int32_t FakeSaveFileGetRows(BitmapHandle* pBitmap, BitmapHandle* pOutBitmap, uint8_t* pRowBuffer,
                            int32_t nRow, int32_t nLines, uint32_t uFlags,
                            Nimbrel::Kernel::Codecs::FILESAVECALLBACK pfnCallback, void* pUserData,
                            SAVEFILESTRUCT* pSaveStruct);
void FakeSaveFileClean(BitmapHandle* pBitmap, BitmapHandle** ppOutBitmap, uint32_t* puFlags,
                       uint8_t** ppRowBuffer, SAVEFILESTRUCT** ppSaveStruct);

// Whether pixel (x, row) of a source bitmap lies in the region the tests give it.
bool InTestRegion(int32_t x, int32_t nRow);

// A 24-bit source bitmap as a host hands it to a save, described, allocated and with the test
// region (or without any region when bRegion is false).
void PrepareSource(BitmapHandle& bitmap, int32_t nWidth, int32_t nHeight, int32_t nViewPerspective,
                   bool bRegion = true);

// One save through the fake conversion into the memory file system.
struct SaveSetup {
    MemoryRedirects redirects;
    FakeConversion conversion;
    BitmapHandle source;
    SAVEFILEOPTION option;
    SAVEDISPATCH dispatch;

    SaveSetup(int32_t nWidth, int32_t nHeight, int32_t nBits,
              int32_t nViewPerspective = Nimbrel::Kernel::VIEW_BOTTOM_LEFT);
    int32_t Run();
    std::vector<uint8_t>& File() { return redirects.files[kSaveName]; }
};

// The page a fake save writes, as the file holds it: icon chunk header, resource header, entry,
// bitmap header, palette, colour rows bottom first and the inverted mask rows.
std::vector<uint8_t> ExpectedPage(int32_t nWidth, int32_t nHeight, int32_t nBits,
                                  int32_t nViewPerspective);
// A whole new one-page file as the fake save writes it.
std::vector<uint8_t> ExpectedNewFile(int32_t nWidth, int32_t nHeight, int32_t nBits,
                                     int32_t nViewPerspective);

// The chunks of a file, walked the way every reader walks them.
struct ParsedAni {
    bool bValid = false;  ///< every header where it belongs, frames up to the end of the file
    uint32_t uRiffSize = 0;
    uint32_t uAnihPos = 0;
    int32_t nFrames = 0;
    int32_t nSteps = 0;
    std::vector<uint32_t> rate;
    bool bRate = false;
    std::vector<int32_t> seq;
    bool bSeq = false;
    uint32_t uListPos = 0;
    uint32_t uListSize = 0;
    struct Chunk {
        uint32_t uPos;
        uint32_t uSize;
    };
    std::vector<Chunk> icons;
    // The whole chunk (header included) of page k (from 1).
    std::vector<uint8_t> Page(const std::vector<uint8_t>& bytes, size_t k) const;
};
ParsedAni ParseAni(const std::vector<uint8_t>& bytes);

// Page nPage of pszFile as the load gives it, as RGBA (empty when the load fails); with nImage
// (from 1), that image of the page, by its directory entry.
std::vector<uint8_t> LoadBack(MemoryRedirects& redirects, const char* pszFile, int32_t nPage,
                              int32_t nWidth, int32_t nHeight, int32_t nBits, uint32_t uLoadFlags,
                              int32_t nImage = 0);

// A file that an in-place edit would corrupt, or that is no ANI file at all: a three-page file
// (MakeAni(3, 8, 4, 4)) with one piece of damage. Every edit refuses it untouched.
struct Damage {
    std::string name;
    std::function<void(AniFile&)> apply;
    int32_t nDeleteResult;      ///< what deleting page 2 answers (the page check comes first)
    bool bReplaceable = false;  ///< a replacement, which leaves the step tables alone, works
    std::vector<uint8_t> Build() const;
};
std::vector<Damage> EditDamages();

// Fault injection over every call of one kind: `run` sets up afresh, applies the fault planned in
// the redirects it is given (via `arm`) and checks its own invariants. Returns the number of fault
// points swept (the calls of that kind in a run without faults, plus one past them).
using FaultRun = std::function<void(FaultKind kind, int64_t nAt)>;
int64_t SweepFaults(FaultKind kind, int64_t nFaultableCalls, const FaultRun& run);

}  // namespace anitest
