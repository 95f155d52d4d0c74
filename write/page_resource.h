// A page of several images, or of a PNG-compressed one, prepared whole in memory: each image
// through the host's row conversion, then the icon chunk holding the resource with a directory
// entry per image. The placement writes it whole, so nothing reaches the file before every
// conversion has succeeded.
#pragma once

#include <cstdint>

#include "format/resource_owners.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

// One image of the page as the save writes it.
struct ImageToSave {
    BitmapHandle* pBitmap = nullptr;
    int32_t nBits = 0;
    uint32_t uFlags = 0;  ///< SAVEDISPATCH::uFlags its conversion is handed
    uint16_t uHotspotX = 0;
    uint16_t uHotspotY = 0;
    bool bPng = false;
};

// The page's images: the bitmap's own first, then the option record's further ones.
struct PageImages {
    ImageToSave aImages[1 + SAVE_MAX_MORE_IMAGES];
    uint32_t uCount = 0;
};

// Checks what SAVE_OPTION_PNG_IMAGE and SAVE_OPTION_MORE_IMAGES ask for and lists the images;
// the page's own size, depth and hotspot (uHotspotX, uHotspotY) were checked before. Refused,
// before any host call: a PNG image not at 32 bits or without the modern frames, and any depth
// not saved (RESULT_BAD_BITS_PER_PIXEL); a further image larger than the page may be
// (RESULT_IMAGE_TOO_LARGE); a hotspot outside its image (RESULT_BAD_HOTSPOT); a count below 0
// or above SAVE_MAX_MORE_IMAGES, no list or an image without a bitmap (RESULT_FAILURE).
int32_t ChoosePageImages(const SAVEDISPATCH& dispatch, uint16_t uHotspotX, uint16_t uHotspotY,
                         PageImages& images);

// One run of bytes of a prepared chunk.
struct ChunkPiece {
    const uint8_t* pBytes = nullptr;
    uint32_t uBytes = 0;
};

// The page's whole icon chunk, its 8-byte header included: uWholeChunk bytes, even (a resource
// of odd length ends with one zero byte inside the chunk, so that the chunks of the frame list
// follow each other without RIFF pad bytes, as the in-place edits step through them). Held as
// the head (chunk header, resource header, directory), each image's bytes and the pad byte, in
// file order: the images are not copied once more.
struct PreparedChunk {
    HeapBlock head;
    HeapBlock images[1 + SAVE_MAX_MORE_IMAGES];
    ChunkPiece aPieces[2 + SAVE_MAX_MORE_IMAGES + 1];
    uint32_t uPieces = 0;
    uint32_t uWholeChunk = 0;
};

// Converts every image (Init, the rows, Clean: once each, one image after the other) and lays
// out the chunk. A failing conversion's result is returned as it came.
int32_t PreparePageChunk(SAVEDISPATCH& dispatch, const PageImages& images, PreparedChunk& chunk);

}  // namespace Nimbrel::Kernel::Codecs
