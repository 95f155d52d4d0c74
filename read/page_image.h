// The selected image of a page, as the load hands it to the decoder of its kind, and what the
// decoders share: the kind itself, the row measures and checks, and the bitmap's properties.
#pragma once

#include <cstdint>

#include "format/ani_records.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// The kinds of image a load decodes. Without LOAD_OPTION_MODERN_FRAMES only the classic ones
// exist: a 32-bit or PNG image is then refused as any other depth is.
enum class ImageKind {
    ClassicPalette,  ///< 1, 4 or 8 bits: a palette, then colour rows and mask rows
    ClassicDeep,     ///< 16 or 24 bits: colour rows and mask rows
    ThirtyTwoBit,    ///< 32 bits with alpha (modern frames)
    Png,             ///< a PNG stream in place of the bitmap (modern frames)
    Refused,         ///< any other depth
};

// The image header starts a PNG stream and the modern frames are read.
bool IsPngFrame(const W_BITMAPINFOHEADER& bitmapInfo, bool bModernFrames);

// The kind of the kept image, decided once for the load.
ImageKind ClassifyImage(const W_BITMAPINFOHEADER& bitmapInfo, bool bModernFrames);

// The image the load selected and what the decoder needs of the page around it. The stream
// stands right behind the image's 40-byte header.
struct PageImage {
    W_BITMAPINFOHEADER bitmapInfo{};  ///< the kept image's header
    _tagCURSORDIRENTRY entry{};       ///< its directory entry
    int64_t nImagePos = 0;            ///< where its header starts
    int64_t nChunkEnd = 0;            ///< where the page's icon chunk ends, by its size
    int64_t nLength = 0;              ///< the stream's length
    int32_t nWantedOrder = 0;         ///< the bitmap's Order before the load
    uint32_t uJiffies = 0;            ///< the page's display time
};

// Image nImage (from 1) of the resource at nResource of uCount entries, asked for with
// LOAD_OPTION_IMAGE: reads its directory entry and seeks to its header (by the entry's offset;
// a resource of one entry holds it right behind the directory), the stream then standing there.
// Returns the image's resource offset; the header read that follows checks what lies there.
uint32_t SeekToImage(KernelCodecsRedirects* pRedirects, FileHandle fd, int64_t nResource,
                     uint16_t uCount, int32_t nImage, _tagCURSORDIRENTRY& entry);

// The measures of the colour rows of a bitmap image.
struct RowMeasures {
    uint32_t uStride = 0;         ///< bytes of one colour row in the file
    int64_t nRowBufferBytes = 0;  ///< the row buffer, which also holds a row of the bitmap's
    int32_t nRows = 0;            ///< colour rows: half of biHeight
    int64_t nRowStart = 0;        ///< where the colour rows start, palette and masks not counted
};

// Sizes from the file are checked before anything is set or allocated: false for a width that
// gives no row and for a row buffer beyond 32 bits.
bool MeasureRows(const BitmapHandle* pBitmap, const PageImage& image, RowMeasures& rows);

// Colour rows that could never fit are refused: they must fit between their start and the end of
// the file or of the page's own chunk, whichever is further. A page cut short keeps its chunk's
// size and loads (short rows are no failure), whichever page it is, when its first row is whole;
// a hostile height does not.
bool ColourRowsCanFit(const PageImage& image, const RowMeasures& rows);

// Resolution, view perspective, order and delay, in the classic order of setting. pBitmapInfo is
// null for an image without a bitmap header (a PNG frame), which sets no resolution.
void SetPageProperties(BitmapHandle* pBitmap, const W_BITMAPINFOHEADER* pBitmapInfo,
                       int32_t nNaturalOrder, int32_t nWantedOrder, uint32_t uJiffies);

}  // namespace Nimbrel::Kernel::Codecs
