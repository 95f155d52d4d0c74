// Placeholder until the reference kernel lands.
#include "host/bitmap_kernel.h"

namespace Nimbrel::Kernel {
BitmapHandle::~BitmapHandle() = default;
uint32_t N_BytesPerLine(int32_t, int32_t) { return 0; }
int32_t N_InitBitmap(BitmapHandle*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t N_AllocateBitmap(BitmapHandle*, uint32_t) { return 0; }
int32_t N_AccessBitmap(BitmapHandle*) { return 1; }
int32_t N_ReleaseBitmap(BitmapHandle*) { return 1; }
int32_t N_GetBitmapRow(BitmapHandle*, void*, int32_t, uint32_t) { return 0; }
int32_t N_PutBitmapRow(BitmapHandle*, const void*, int32_t, uint32_t) { return 0; }
void N_FreeBitmap(BitmapHandle*) {}
int32_t N_SetBitmapNewPalette(BitmapHandle*, const RgbQuad*, int32_t) { return 0; }
int32_t N_GetFixedPalette(RgbQuad*, int32_t) { return 0; }
void N_SetDefaultAlphaValues(RgbQuad*, int32_t) {}
int32_t N_SetBitmapRgnFromMask(BitmapHandle*, const void*, BitmapHandle*, int32_t) { return 0; }
int32_t N_CreateMaskFromBitmapRgn(BitmapHandle*, BitmapHandle*, uint32_t) { return 0; }
bool N_IsInRegion(const BitmapHandle*, int32_t, int32_t) { return true; }
void Memory::Set(void*, int, size_t) {}
void Memory::Copy(void*, const void*, size_t) {}
int64_t N_LiveAllocations() { return 0; }
}  // namespace Nimbrel::Kernel
