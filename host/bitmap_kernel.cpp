// The reference bitmap kernel: bitmaps held in std::vector storage, palettes, byte-per-pixel
// regions and the 1-bit masks that codecs exchange with them.
#include "host/bitmap_kernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace Nimbrel::Kernel {

namespace {

// Pixel memory and region blocks above this are refused rather than attempted: no bitmap a
// codec describes from a file needs more, and a hostile size must not exhaust the test host.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 30;

// The pixel blocks the kernel handed out, by address. Counting addresses rather than
// Flags.Allocated keeps the count right when a caller copies or moves a BitmapHandle (a
// std::vector<BitmapHandle> growing, say): a copy owns a block the kernel never handed out,
// and a moved-from handle owns none.
struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<const void*> blocks;
};

LiveBlocks& Live() {
    static LiveBlocks live;
    return live;
}

void ForgetBlock(const void* pBlock) {
    if (pBlock == nullptr) return;
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.blocks.erase(pBlock);
}

bool RememberBlock(const void* pBlock) {
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    try {
        live.blocks.insert(pBlock);
    } catch (...) {
        return false;
    }
    return true;
}

std::atomic<KernelCallLog*> gCallLog{nullptr};

// One relaxed load when no log is installed.
void Record(const char* pszName) {
    KernelCallLog* pLog = gCallLog.load(std::memory_order_relaxed);
    if (pLog == nullptr) return;
    try {
        pLog->calls.emplace_back(pszName);
    } catch (...) {
        // A test's log that cannot grow records less; the call itself goes on.
    }
}

bool IsKernelDepth(int32_t nBits) {
    switch (nBits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Releases the pixel memory itself, not just its contents.
void ReleasePixels(BitmapHandle* pBitmap) {
    ForgetBlock(pBitmap->aPixels.data());
    std::vector<uint8_t>().swap(pBitmap->aPixels);
    pBitmap->Flags.Allocated = false;
}

void ClearRegion(BitmapHandle* pBitmap) {
    std::vector<uint8_t>().swap(pBitmap->aRegion);
    pBitmap->bHasRegion = false;
}

// Whether the bitmap's fields describe pixel memory that is really there, so that row access
// cannot run past the block even when a caller has changed the public fields.
bool HoldsRows(const BitmapHandle* pBitmap) {
    if (pBitmap == nullptr || !pBitmap->Flags.Allocated) return false;
    if (pBitmap->Height <= 0 || pBitmap->BytesPerLine == 0) return false;
    const uint64_t needed =
        uint64_t{static_cast<uint32_t>(pBitmap->Height)} * pBitmap->BytesPerLine;
    return pBitmap->aPixels.size() >= needed;
}

// Pixels of a bitmap's region, or 0 when its size is not one the kernel holds a region for.
uint64_t RegionPixels(const BitmapHandle* pBitmap) {
    if (pBitmap->Width <= 0 || pBitmap->Height <= 0) return 0;
    const uint64_t pixels =
        uint64_t{static_cast<uint32_t>(pBitmap->Width)} * static_cast<uint32_t>(pBitmap->Height);
    return pixels > kMaxBlockBytes ? 0 : pixels;
}

uint32_t BytesPerLine(int32_t nWidth, int32_t nBits) {
    if (nWidth <= 0 || !IsKernelDepth(nBits)) return 0;
    const uint64_t bytes =
        (uint64_t{static_cast<uint32_t>(nWidth)} * static_cast<uint32_t>(nBits) + 31) / 32 * 4;
    // Row lengths are returned as int32 by the row functions, so a longer row cannot be described.
    if (bytes > static_cast<uint64_t>(INT32_MAX)) return 0;
    return static_cast<uint32_t>(bytes);
}

void SetDefaultAlphaValues(RgbQuad* aPalette, int32_t nCount) {
    if (aPalette == nullptr || nCount <= 0) return;
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t level = nCount == 1 ? 0 : static_cast<uint8_t>(i * 255 / (nCount - 1));
        aPalette[i] = RgbQuad{level, level, level, 0};
    }
}

int32_t InitBitmap(BitmapHandle* pBitmap, int32_t /*nType*/, int32_t nWidth, int32_t nHeight,
                   int32_t nBits) {
    if (pBitmap == nullptr) return 0;
    ReleasePixels(pBitmap);
    ClearRegion(pBitmap);
    const uint32_t bytesPerLine = nHeight > 0 ? BytesPerLine(nWidth, nBits) : 0;
    if (bytesPerLine == 0) {
        // Leave an empty description behind, so that a later N_AllocateBitmap cannot act on the
        // size the bitmap had before.
        pBitmap->Width = 0;
        pBitmap->Height = 0;
        pBitmap->BitsPerPixel = 0;
        pBitmap->BytesPerLine = 0;
        pBitmap->nColors = 0;
        pBitmap->aPalette.clear();
        return 0;
    }
    pBitmap->Width = nWidth;
    pBitmap->Height = nHeight;
    pBitmap->BitsPerPixel = nBits;
    pBitmap->BytesPerLine = bytesPerLine;
    pBitmap->nColors = nBits <= 8 ? (1 << nBits) : 0;
    // A described palette bitmap starts with the default grey ramp, so a lookup of any of its
    // indices finds an entry before a palette is installed.
    try {
        pBitmap->aPalette.assign(static_cast<size_t>(pBitmap->nColors), RgbQuad{});
    } catch (...) {
        pBitmap->aPalette.clear();
        return 0;
    }
    SetDefaultAlphaValues(pBitmap->aPalette.data(), pBitmap->nColors);
    return 1;
}

int32_t AllocateBitmap(BitmapHandle* pBitmap, uint32_t /*uFlags*/) {
    if (pBitmap == nullptr) return 0;
    if (pBitmap->Height <= 0 || pBitmap->BytesPerLine == 0) return 0;
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(pBitmap->Height)} * pBitmap->BytesPerLine;
    if (bytes > kMaxBlockBytes) return 0;
    ReleasePixels(pBitmap);
    std::vector<uint8_t> pixels;
    try {
        pixels.assign(static_cast<size_t>(bytes), 0);
    } catch (...) {
        return 0;
    }
    if (!RememberBlock(pixels.data())) return 0;
    pBitmap->aPixels = std::move(pixels);
    pBitmap->Flags.Allocated = true;
    return 1;
}

}  // namespace

KernelCallLog* N_SetCallLog(KernelCallLog* pLog) {
    return gCallLog.exchange(pLog);
}

BitmapHandle::BitmapHandle() {
    Record("BitmapHandle");
}

BitmapHandle::~BitmapHandle() {
    ForgetBlock(aPixels.data());
}

uint32_t N_BytesPerLine(int32_t nWidth, int32_t nBits) {
    Record("N_BytesPerLine");
    return BytesPerLine(nWidth, nBits);
}

int32_t N_InitBitmap(BitmapHandle* pBitmap, int32_t nType, int32_t nWidth, int32_t nHeight,
                     int32_t nBits) {
    Record("N_InitBitmap");
    return InitBitmap(pBitmap, nType, nWidth, nHeight, nBits);
}

int32_t N_AllocateBitmap(BitmapHandle* pBitmap, uint32_t uFlags) {
    Record("N_AllocateBitmap");
    return AllocateBitmap(pBitmap, uFlags);
}

void N_SetDefaultAlphaValues(RgbQuad* aPalette, int32_t nCount) {
    Record("N_SetDefaultAlphaValues");
    SetDefaultAlphaValues(aPalette, nCount);
}

int32_t N_AccessBitmap(BitmapHandle* pBitmap) {
    Record("N_AccessBitmap");
    if (pBitmap == nullptr) return 0;
    ++pBitmap->nAccessCount;
    return 1;
}

int32_t N_ReleaseBitmap(BitmapHandle* pBitmap) {
    Record("N_ReleaseBitmap");
    if (pBitmap == nullptr || pBitmap->nAccessCount <= 0) return 0;
    --pBitmap->nAccessCount;
    return 1;
}

int32_t N_GetBitmapRow(BitmapHandle* pBitmap, void* pBuffer, int32_t nRow, uint32_t nBytes) {
    Record("N_GetBitmapRow");
    if (pBuffer == nullptr || !HoldsRows(pBitmap)) return 0;
    if (nRow < 0 || nRow >= pBitmap->Height) return 0;
    const uint32_t count = std::min(nBytes, pBitmap->BytesPerLine);
    Memory::Copy(
        pBuffer,
        pBitmap->aPixels.data() + size_t{static_cast<uint32_t>(nRow)} * pBitmap->BytesPerLine,
        count);
    return static_cast<int32_t>(count);
}

int32_t N_PutBitmapRow(BitmapHandle* pBitmap, const void* pBuffer, int32_t nRow, uint32_t nBytes) {
    Record("N_PutBitmapRow");
    if (pBuffer == nullptr || !HoldsRows(pBitmap)) return 0;
    if (nRow < 0 || nRow >= pBitmap->Height) return 0;
    const uint32_t count = std::min(nBytes, pBitmap->BytesPerLine);
    Memory::Copy(
        pBitmap->aPixels.data() + size_t{static_cast<uint32_t>(nRow)} * pBitmap->BytesPerLine,
        pBuffer, count);
    return static_cast<int32_t>(count);
}

void N_FreeBitmap(BitmapHandle* pBitmap) {
    Record("N_FreeBitmap");
    if (pBitmap == nullptr) return;
    ReleasePixels(pBitmap);
}

int32_t N_SetBitmapNewPalette(BitmapHandle* pBitmap, const RgbQuad* aPalette, int32_t nCount) {
    Record("N_SetBitmapNewPalette");
    if (pBitmap == nullptr || aPalette == nullptr || nCount < 1 || nCount > 256) return 0;
    try {
        pBitmap->aPalette.assign(aPalette, aPalette + nCount);
    } catch (...) {
        return 0;
    }
    return 1;
}

int32_t N_GetFixedPalette(RgbQuad* aPalette, int32_t nBits) {
    Record("N_GetFixedPalette");
    if (aPalette == nullptr || nBits != 1) return 0;
    aPalette[0] = RgbQuad{0, 0, 0, 0};
    aPalette[1] = RgbQuad{255, 255, 255, 0};
    return 1;
}

namespace {

// Region bytes of the eight pixels of one mask byte in mode 6: 1 where the bit is 0.
struct MaskByteTable {
    uint8_t aInside[256][8];
};

constexpr MaskByteTable MakeMaskByteTable() {
    MaskByteTable table{};
    for (int value = 0; value < 256; ++value) {
        for (int k = 0; k < 8; ++k) table.aInside[value][k] = ((value >> (7 - k)) & 1) == 0 ? 1 : 0;
    }
    return table;
}

constexpr MaskByteTable kInsideOfMaskByte = MakeMaskByteTable();

}  // namespace

int32_t N_SetBitmapRgnFromMask(BitmapHandle* pBitmap, const void* pTransform, BitmapHandle* pMask,
                               int32_t nMode) {
    Record("N_SetBitmapRgnFromMask");
    if (pBitmap == nullptr || pTransform != nullptr || nMode != 6) return 0;
    if (pMask == nullptr || pMask->BitsPerPixel != 1 || !HoldsRows(pMask) || pMask->Width <= 0) {
        return 0;
    }
    const uint64_t pixels = RegionPixels(pBitmap);
    if (pixels == 0) return 0;
    // A load sets a region of the same size page after page: the vector's memory is kept. Only
    // growing allocates, before anything of the old region is touched, so that a failure keeps
    // it; within the capacity nothing below can fail.
    std::vector<uint8_t>& region = pBitmap->aRegion;
    if (region.capacity() < pixels) {
        std::vector<uint8_t> larger;
        try {
            larger.reserve(static_cast<size_t>(pixels));
        } catch (...) {
            return 0;
        }
        region.swap(larger);
    }
    region.resize(static_cast<size_t>(pixels));
    const int32_t width = pBitmap->Width;
    const int32_t rows = std::min(pBitmap->Height, pMask->Height);
    // Never more columns than a mask row holds bits, whatever its fields were changed to.
    const uint64_t maskColumns =
        std::min<uint64_t>(static_cast<uint32_t>(pMask->Width), uint64_t{pMask->BytesPerLine} * 8);
    const auto columns =
        static_cast<int32_t>(std::min<uint64_t>(static_cast<uint32_t>(width), maskColumns));
    const size_t rowPixels = static_cast<uint32_t>(width);
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* pBits =
            pMask->aPixels.data() + size_t{static_cast<uint32_t>(row)} * pMask->BytesPerLine;
        uint8_t* pInside = region.data() + size_t{static_cast<uint32_t>(row)} * rowPixels;
        // Eight pixels per mask byte through the table (a load's hottest loop), the rest bit by
        // bit.
        int32_t x = 0;
        for (; x + 8 <= columns; x += 8) {
            std::memcpy(pInside + x, kInsideOfMaskByte.aInside[pBits[x >> 3]], 8);
        }
        for (; x < columns; ++x) {
            pInside[x] = ((pBits[x >> 3] >> (7 - (x & 7))) & 1) == 0 ? 1 : 0;
        }
        // Pixels the mask does not cover are outside; the bytes may hold an earlier region.
        std::memset(pInside + columns, 0, static_cast<size_t>(width - columns));
    }
    const size_t covered = size_t{static_cast<uint32_t>(rows)} * rowPixels;
    std::memset(region.data() + covered, 0, region.size() - covered);
    pBitmap->bHasRegion = true;
    return 1;
}

namespace {

// One mask row from one region row: bit 7 - k of byte j is pixel 8j + k, set inside. Eight
// region bytes make a byte without a branch (regions are irregular: a test per pixel
// mispredicts); the pad bits of the last byte stay 0.
void PackRegionRow(const uint8_t* __restrict pInside, uint8_t* __restrict pBits, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, pInside += 8) {
        *pBits++ = static_cast<uint8_t>(((pInside[0] != 0) << 7) | ((pInside[1] != 0) << 6) |
                                        ((pInside[2] != 0) << 5) | ((pInside[3] != 0) << 4) |
                                        ((pInside[4] != 0) << 3) | ((pInside[5] != 0) << 2) |
                                        ((pInside[6] != 0) << 1) | (pInside[7] != 0));
    }
    if (x == width) return;
    uint32_t last = 0;
    for (int32_t k = 0; x + k < width; ++k) {
        last |= static_cast<uint32_t>(pInside[k] != 0) << (7 - k);
    }
    *pBits = static_cast<uint8_t>(last);
}

}  // namespace

int32_t N_CreateMaskFromBitmapRgn(BitmapHandle* pBitmap, BitmapHandle* pMask, uint32_t /*uFlags*/) {
    Record("N_CreateMaskFromBitmapRgn");
    if (pBitmap == nullptr || pMask == nullptr || pBitmap == pMask) return 0;
    const uint64_t pixels = RegionPixels(pBitmap);
    if (pixels == 0) return 0;
    // A region that does not cover the bitmap cannot be read pixel for pixel.
    if (pBitmap->bHasRegion && pBitmap->aRegion.size() != pixels) return 0;
    if (InitBitmap(pMask, 0, pBitmap->Width, pBitmap->Height, 1) != 1) return 0;
    if (AllocateBitmap(pMask, 0) != 1) return 0;
    pMask->ViewPerspective = pBitmap->ViewPerspective;
    const int32_t width = pBitmap->Width;
    for (int32_t row = 0; row < pBitmap->Height; ++row) {
        uint8_t* pBits =
            pMask->aPixels.data() + size_t{static_cast<uint32_t>(row)} * pMask->BytesPerLine;
        if (!pBitmap->bHasRegion) {
            // Whole bytes of ones, then the last partial byte; pad bits stay 0.
            std::memset(pBits, 0xFF, static_cast<size_t>(width >> 3));
            if ((width & 7) != 0) pBits[width >> 3] = static_cast<uint8_t>(0xFF00 >> (width & 7));
            continue;
        }
        PackRegionRow(pBitmap->aRegion.data() +
                          size_t{static_cast<uint32_t>(row)} * static_cast<uint32_t>(width),
                      pBits, width);
    }
    return 1;
}

bool N_IsInRegion(const BitmapHandle* pBitmap, int32_t nX, int32_t nRow) {
    Record("N_IsInRegion");
    if (pBitmap == nullptr) return false;
    if (nX < 0 || nRow < 0 || nX >= pBitmap->Width || nRow >= pBitmap->Height) return false;
    if (!pBitmap->bHasRegion) return true;
    const uint64_t index =
        uint64_t{static_cast<uint32_t>(nRow)} * static_cast<uint32_t>(pBitmap->Width) +
        static_cast<uint32_t>(nX);
    return index < pBitmap->aRegion.size() && pBitmap->aRegion[static_cast<size_t>(index)] != 0;
}

void Memory::Set(void* pDestination, int value, size_t count) {
    if (count == 0) return;
    std::memset(pDestination, value, count);
}

void Memory::Copy(void* pDestination, const void* pSource, size_t count) {
    if (count == 0) return;
    std::memmove(pDestination, pSource, count);
}

int64_t N_LiveAllocations() {
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    return static_cast<int64_t>(live.blocks.size());
}

}  // namespace Nimbrel::Kernel
