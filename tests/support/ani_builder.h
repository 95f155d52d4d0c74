// Builds ANI files in memory for tests: chunks, step tables, cursor images with palettes, colour
// rows and masks, and deliberate damage through overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace anitest {

// One image of a cursor resource, described top row first; the builder stores it bottom row
// first as the file does.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 4;
    // Pixel values, width * height, top row first: a palette index for 1, 4 and 8 bits, the raw
    // 16-bit value for 16 bits, 0xRRGGBB for 24 and 32 bits.
    std::vector<uint32_t> pixels;
    // 1 for a transparent pixel (mask bit set), width * height, top row first; empty: all opaque.
    std::vector<uint8_t> transparent;
    // Palette as 0xAARRGGBB values (AA goes to the reserved byte); 2^bits entries are written for
    // 8 bits or fewer, missing ones as 0, extra ones dropped.
    std::vector<uint32_t> palette;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint16_t hotspotX = 0;  ///< the directory entry's wXHotspot
    uint16_t hotspotY = 0;  ///< the directory entry's wYHotspot

    // Damage.
    std::optional<uint32_t> biSize;
    std::optional<int32_t> biWidth;
    std::optional<int32_t> biHeight;
    std::optional<uint16_t> biBitCount;
    uint32_t biCompression = 0;
    std::optional<size_t> truncateTo;  ///< keep only this many bytes of the encoded image

    // Modern frames.
    bool pixelAlpha = false;  ///< 32 bits: pixels are 0xAARRGGBB (else the alpha byte is 0xFF)
    std::vector<uint32_t> bitfieldMasks;  ///< written right after the header (set biCompression 3)
    std::optional<uint32_t> clrUsed;      ///< biClrUsed; only that many palette entries written
    std::vector<uint8_t> png;             ///< not empty: the image is this PNG stream instead
    std::optional<uint32_t> bytesInRes;   ///< the directory entry's dwBytesInRes

    // The encoded image: bitmap header, palette, colour rows, mask rows.
    std::vector<uint8_t> Encode() const;
};

// A deterministic image with a palette of distinct colours, varied pixels and a mask pattern.
Image MakeImage(int32_t width, int32_t height, int32_t bits, uint32_t seed = 1);

// One frame: an icon chunk holding a cursor resource of one or more images.
struct Frame {
    std::vector<Image> images;
    uint16_t idReserved = 0;
    uint16_t idType = 2;
    std::optional<uint16_t> idCount;                    ///< default: images.size()
    std::vector<std::optional<uint32_t>> imageOffsets;  ///< per entry; default: real offsets
    uint32_t ckID = 0x6E6F6369;                         ///< "icon"
    std::optional<uint32_t> ckSize;                     ///< default: payload length
    std::optional<std::vector<uint8_t>> rawPayload;     ///< used instead of the resource
    std::vector<uint8_t> payloadTail;  ///< bytes after the resource, inside the chunk
    bool padByte = false;              ///< a RIFF pad byte after a chunk of odd size

    std::vector<uint8_t> Payload() const;
};

// A whole file. Chunks come in the order: RIFF header, optional info list, anih, optional rate,
// optional seq (or seq before rate with seqBeforeRate), extra chunks, the frame list, trailing
// bytes.
struct AniFile {
    std::optional<std::vector<uint8_t>> infoList;  ///< payload of a LIST chunk before anih
    uint32_t infoListType = 0x4F464E49;            ///< "INFO"
    bool padInfoList = false;                      ///< write a pad byte after an odd info list

    std::optional<int32_t> nFrames;  ///< default: frames.size()
    std::optional<int32_t> nSteps;   ///< default: rate or seq size, else frames.size()
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    uint32_t iBitCount = 0;
    uint32_t iDispRate = 10;
    uint32_t bfAttributes = 1;

    std::optional<std::vector<uint32_t>> rate;
    std::optional<uint32_t> rateCkSize;  ///< default: 4 * entries
    std::optional<std::vector<int32_t>> seq;
    std::optional<uint32_t> seqCkSize;
    bool seqBeforeRate = false;
    std::vector<uint8_t> extraBeforeFrameList;  ///< raw bytes between the tables and the list

    std::vector<Frame> frames;
    uint32_t riffId = 0x46464952;    ///< "RIFF"
    uint32_t formType = 0x4E4F4341;  ///< "ACON"
    uint32_t listId = 0x5453494C;    ///< "LIST"
    uint32_t listType = 0x6D617266;  ///< "fram"
    std::vector<uint8_t> trailing;   ///< raw bytes after the frame list

    std::vector<uint8_t> Build() const;

    // Offsets in the built file, filled by Build.
    mutable uint32_t frameListOffset = 0;
    mutable std::vector<uint32_t> frameOffsets;
};

// A plain file of `pages` frames of the same size and depth, a rate table 6, 7, 8, ... and no
// seq table, as this codec writes files.
AniFile MakeAni(int32_t pages, int32_t width, int32_t height, int32_t bits);

// Little-endian access into a built file, for checks.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t ReadU16(const std::vector<uint8_t>& bytes, size_t offset);
void WriteU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Colour stride of the file for a width and depth.
uint32_t Stride(int32_t width, int32_t bits);

}  // namespace anitest
