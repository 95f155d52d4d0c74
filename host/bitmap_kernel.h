/// @file
/// The host's bitmap kernel: bitmaps, palettes, regions and memory services that codecs use.
/// This is the reference kernel's edition; a host toolkit supplies its own with the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Nimbrel::Kernel {

/// The host's common object type: every record handed to a codec derives from it, so that an
/// entry point can test the record's type before it uses it.
class Object {
  public:
    virtual ~Object() = default;
};

/// One host palette entry.
struct RgbQuad {
    uint8_t rgbRed = 0;       ///< red, 0 to 255
    uint8_t rgbGreen = 0;     ///< green, 0 to 255
    uint8_t rgbBlue = 0;      ///< blue, 0 to 255
    uint8_t rgbReserved = 0;  ///< 0 in every entry the codec reads from a file
};

/// The state flags of a bitmap.
struct BitmapFlags {
    bool Allocated = false;  ///< pixel memory is held (N_AllocateBitmap succeeded)
};

// View perspectives the codec and the tool use.
constexpr int32_t VIEW_TOP_LEFT = 1;     ///< row 0 is the top row of the image
constexpr int32_t VIEW_BOTTOM_LEFT = 4;  ///< row 0 is the bottom row of the image

// Colour orders: how the bytes of a pixel of 16 bits or more are laid out.
constexpr int32_t ORDER_PALETTE = 0;  ///< palette rows (and "no preference kept" for deep rows)
constexpr int32_t ORDER_BGR = 1;      ///< colour bytes in file order: blue, green, red
constexpr int32_t ORDER_BGRA = 3;  ///< 32 bits: blue, green, red, straight (unpremultiplied) alpha

/// A host bitmap. The public fields are the properties codecs read and set; the rest is the
/// reference kernel's own storage. Rows are stored in row-number order: row r of the pixel memory
/// is row r as the bitmap's users number it, whatever ViewPerspective says it shows.
///
/// The host owns every bitmap, also those it hands to a load: the codec sets palette,
/// resolution, ViewPerspective, Order, Delay and region but never allocates or frees the pixel
/// memory of a host's bitmap.
class BitmapHandle : public Object {
  public:
    int32_t Width = 0;              ///< pixels per row; a save refuses more than 255
    int32_t Height = 0;             ///< rows; a save refuses more than 255
    int32_t BitsPerPixel = 0;       ///< 1, 4, 8, 16, 24 or 32; a load picks the image of this depth
    uint32_t BytesPerLine = 0;      ///< one row in the bitmap's own format, padded to 4 bytes
    int32_t Order = ORDER_PALETTE;  ///< colour order; before a load, 0 or 1 is kept, any other
                                    ///< value lets the load choose the image's own
    int32_t ViewPerspective = VIEW_TOP_LEFT;  ///< which image row row 0 is (VIEW_*); a load
                                              ///< sets VIEW_BOTTOM_LEFT
    int32_t nColors = 0;      ///< palette entries the bitmap holds (0 for deep bitmaps)
    uint32_t Delay = 0;       ///< display time set by an animation loader
    int32_t XResolution = 0;  ///< dots per inch, across
    int32_t YResolution = 0;  ///< dots per inch, down
    BitmapFlags Flags;        ///< state flags

    // Reference kernel storage.
    std::vector<uint8_t> aPixels;   ///< Height rows of BytesPerLine bytes
    std::vector<RgbQuad> aPalette;  ///< installed palette
    std::vector<uint8_t> aRegion;   ///< one byte per pixel, 1 inside the region; empty: no region
    bool bHasRegion = false;        ///< false: the whole bitmap counts as inside
    int32_t nAccessCount = 0;       ///< N_AccessBitmap nesting

    BitmapHandle();
    ~BitmapHandle() override;
};

/// Bytes of one row of nWidth pixels at nBits, padded to a multiple of 4; 0 when it does not fit.
uint32_t N_BytesPerLine(int32_t nWidth, int32_t nBits);

/// Describes the bitmap (size, depth, stride, palette size) and gives a palette bitmap the
/// default grey ramp of N_SetDefaultAlphaValues. Frees any pixel memory it held and clears its
/// region. Returns 1, or 0 for a size or depth the kernel cannot describe (the bitmap is then
/// left described as empty: 0 x 0, BytesPerLine 0).
int32_t N_InitBitmap(BitmapHandle* pBitmap, int32_t nType, int32_t nWidth, int32_t nHeight,
                     int32_t nBits);
/// Obtains zeroed pixel memory for a described bitmap; 1 on success.
int32_t N_AllocateBitmap(BitmapHandle* pBitmap, uint32_t uFlags);
/// Opens row access; pair each call with N_ReleaseBitmap. Calls nest.
int32_t N_AccessBitmap(BitmapHandle* pBitmap);
/// Closes row access opened by N_AccessBitmap.
int32_t N_ReleaseBitmap(BitmapHandle* pBitmap);
/// Copies one row out of the bitmap; at most nBytes and at most BytesPerLine are moved.
/// Returns the number of bytes moved, or a value below 1 for a row outside the bitmap.
int32_t N_GetBitmapRow(BitmapHandle* pBitmap, void* pBuffer, int32_t nRow, uint32_t nBytes);
/// Copies one row into the bitmap, like N_GetBitmapRow the other way.
int32_t N_PutBitmapRow(BitmapHandle* pBitmap, const void* pBuffer, int32_t nRow, uint32_t nBytes);
/// Frees the pixel memory; the description (size, depth, palette) stays.
void N_FreeBitmap(BitmapHandle* pBitmap);
/// Installs nCount entries (at most 256) as the bitmap's palette; 1 on success.
int32_t N_SetBitmapNewPalette(BitmapHandle* pBitmap, const RgbQuad* aPalette, int32_t nCount);
/// Fills the fixed palette of nBits-bit images (1 bit: black, white); 1 on success.
int32_t N_GetFixedPalette(RgbQuad* aPalette, int32_t nBits);
/// Prepares every entry of a palette array of nCount entries as a grey ramp: entry i gets the
/// level i * 255 / (nCount - 1) in red, green and blue (every entry 0 when nCount is 1), and
/// rgbReserved 0.
void N_SetDefaultAlphaValues(RgbQuad* aPalette, int32_t nCount);
/// N_SetDefaultAlphaValues on a whole palette array.
template <size_t N>
void N_SetDefaultAlphaValues(RgbQuad (&aPalette)[N]) {
    N_SetDefaultAlphaValues(aPalette, static_cast<int32_t>(N));
}
/// Sets pBitmap's region from a 1-bit mask bitmap, mask row r covering bitmap row r. Mode 6: the
/// region is the pixels whose mask bit is 0. Mask pixels beyond the bitmap are ignored, bitmap
/// pixels beyond the mask are outside. pTransform must be null. Returns 1 on success.
int32_t N_SetBitmapRgnFromMask(BitmapHandle* pBitmap, const void* pTransform, BitmapHandle* pMask,
                               int32_t nMode);
/// Makes pMask a 1-bit bitmap of pBitmap's size whose bit is 1 inside pBitmap's region (every
/// bit when the bitmap has no region), rows numbered like pBitmap's. Returns 1 on success.
int32_t N_CreateMaskFromBitmapRgn(BitmapHandle* pBitmap, BitmapHandle* pMask, uint32_t uFlags);

/// Whether pixel (x, row) is inside the bitmap's region.
bool N_IsInRegion(const BitmapHandle* pBitmap, int32_t nX, int32_t nRow);

/// The memory services codecs use instead of the C library's.
struct Memory {
    /// Fills count bytes with value, like memset.
    static void Set(void* pDestination, int value, size_t count);
    /// Copies count bytes from pSource to pDestination.
    static void Copy(void* pDestination, const void* pSource, size_t count);
};

/// The kernel calls made while a log is installed, in order: the name of each N_* function a
/// caller made ("N_InitBitmap", ...) and "BitmapHandle" for each new bitmap. Calls the kernel
/// makes within its own functions are left out. For tests that check the order of a codec's
/// calls; with no log installed nothing is recorded.
struct KernelCallLog {
    std::vector<std::string> calls;
};

/// Installs pLog for the whole process (null: none, the default) and returns the log it replaces.
KernelCallLog* N_SetCallLog(KernelCallLog* pLog);

/// Pixel memory blocks the reference kernel holds right now, for tests that check that every
/// bitmap a call made was freed.
int64_t N_LiveAllocations();

}  // namespace Nimbrel::Kernel
