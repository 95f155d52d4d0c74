// Frames that only a load with LOAD_OPTION_MODERN_FRAMES reads: 32 bits per pixel with an alpha
// channel, and PNG-compressed images. Each is decoded whole into blue-green-red-alpha rows (bottom
// row first, as the file's rows) with a 1-bit mask, before anything is set on the bitmap.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "format/resource_owners.h"
#include "host/codec_interfaces.h"
#include "read/page_image.h"

namespace Nimbrel::Kernel::Codecs {

/// A frame decoded whole.
struct ModernImage {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    HeapBlock pixels;  ///< nHeight rows of 4 * nWidth bytes (blue, green, red, alpha), bottom first
    HeapBlock mask;    ///< nHeight rows of MaskStride(nWidth) bytes, a set bit transparent
};

/// The largest frame decoded whole, in pixels: far above any cursor (256 x 256), low enough that
/// a hostile header cannot make the decode costly.
constexpr uint64_t MODERN_MAX_PIXELS = uint64_t{1} << 24;

/// The image header's first bytes are the PNG signature: the image is a PNG stream.
bool IsPngImage(const W_BITMAPINFOHEADER& bitmapInfo);

/// The information query's values of a PNG image: Width and Height from its IHDR, BitsPerPixel
/// 32. RESULT_BAD_FORMAT when the IHDR is missing or says nothing sound.
int32_t DescribePngImage(const W_BITMAPINFOHEADER& bitmapInfo, FILEINFO& info);

/// Reads a 32-bit image's colour rows and mask rows through the load's reader (the stream stands
/// at the colour rows). Rows the stream cannot fill stay zero. An image whose alpha bytes are all 0
/// is an old-style one: its alpha is then made from the mask (clear bit 255, set bit 0).
int32_t Read32BitImage(LOADDISPATCH& pDispatch, FileHandle fd, int32_t nWidth, int32_t nRows,
                       ModernImage& image);

/// Reads and decodes the PNG image of directory entry `entry` that starts at nImagePos; nLength is
/// the stream's length. RESULT_BAD_FORMAT when it does not lie whole in the file, its size differs
/// from the entry's, or it does not decode; RESULT_NO_MEMORY when its buffers cannot be had. The
/// mask is set where alpha is below 128.
int32_t DecodePngImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nImagePos,
                       const _tagCURSORDIRENTRY& entry, int64_t nLength, ModernImage& image);

/// Hands the image's rows to the row callback, bottom row first, with the region made from its
/// mask before the last row goes out. The callback's last result (1 when every row was taken).
int32_t DeliverModernImage(LOADDISPATCH& pDispatch, BitmapHandle* pBitmap,
                           const ModernImage& image);

/// The decoder of a 32-bit image (the stream behind its header): its layout (BI_RGB, or
/// BI_BITFIELDS with the standard masks), the checks of its sizes, the bitmap's properties, then
/// the image read whole and delivered.
int32_t Load32BitImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image);

/// The decoder of a PNG image: decoded whole first, so that a PNG that does not decode leaves the
/// bitmap untouched; then the bitmap's properties and the rows.
int32_t LoadPngImage(LOADDISPATCH& pDispatch, FileHandle fd, const PageImage& image);

}  // namespace Nimbrel::Kernel::Codecs
