// On-disk records of an ANI file: the RIFF container, the animation header, the step tables, the
// frame list and the cursor resource each frame holds. All little-endian and byte-packed.
#pragma once

#include <cstdint>

namespace Nimbrel::Kernel::Codecs {

// Four-character codes as the little-endian 32-bit values the file stores, first character in
// the low byte.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t FOURCC_RIFF = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t FOURCC_ACON = FourCC('A', 'C', 'O', 'N');
constexpr uint32_t FOURCC_LIST = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t FOURCC_anih = FourCC('a', 'n', 'i', 'h');
constexpr uint32_t FOURCC_rate = FourCC('r', 'a', 't', 'e');
constexpr uint32_t FOURCC_seq = FourCC('s', 'e', 'q', ' ');  ///< "seq ", a blank last
constexpr uint32_t FOURCC_fram = FourCC('f', 'r', 'a', 'm');
constexpr uint32_t FOURCC_icon = FourCC('i', 'c', 'o', 'n');

static_assert(FOURCC_RIFF == 0x46464952u && FOURCC_ACON == 0x4E4F4341u);
static_assert(FOURCC_LIST == 0x5453494Cu && FOURCC_anih == 0x68696E61u);
static_assert(FOURCC_rate == 0x65746172u && FOURCC_seq == 0x20716573u);
static_assert(FOURCC_fram == 0x6D617266u && FOURCC_icon == 0x6E6F6369u);

// The records are read and written as raw bytes; that is only right on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are stored little-endian");

#pragma pack(push, 1)

// File header at offset 0.
struct _tagHeaderChunk {
    uint32_t ckID;     ///< "RIFF"
    uint32_t ckSize;   ///< file length - 8
    uint32_t fccType;  ///< "ACON"
};

// Header of the optional info list before the animation header; any list type.
struct _tagListInfoSubChunk {
    uint32_t ckID;    ///< "LIST"
    uint32_t ckSize;  ///< payload bytes, list type included; the chunk is skipped by it
};

// Animation header: chunk header and its 36-byte payload, always handled as one record.
struct _tagAniHeaderSubChunk {
    uint32_t ckID;          ///< "anih"
    uint32_t ckSize;        ///< 36; readers take the payload as 36 bytes whatever it says
    uint32_t cbSize;        ///< 36
    int32_t nFrames;        ///< pages: icon chunks in the frame list
    int32_t nSteps;         ///< entries of the rate and seq tables
    int32_t iWidth;         ///< animation width, reported as the global width
    int32_t iHeight;        ///< animation height
    uint32_t iBitCount;     ///< bits per pixel (not used by readers)
    uint32_t nPlanes;       ///< 1
    uint32_t iDispRate;     ///< default display time of a step, in jiffies (1/60 s)
    uint32_t bfAttributes;  ///< bit 0: frames are icon resources; bit 1: a seq table is present
};

// The animation header's payload as written: cbSize and ckSize.
constexpr uint32_t ANI_HEADER_PAYLOAD = sizeof(_tagAniHeaderSubChunk) - 8;
// bfAttributes bits.
constexpr uint32_t ANI_FLAG_ICON_FRAMES = 1;  ///< frames are icon resources
constexpr uint32_t ANI_FLAG_SEQUENCE = 2;     ///< a seq table is present

// Header of the optional rate table; a table of nSteps u32 display times (jiffies) follows.
struct _tagRateSubChunk {
    uint32_t ckID;    ///< "rate"
    uint32_t ckSize;  ///< 4 * nSteps
};

// Header of the optional sequence table; nSteps i32 page indices (from 0) follow.
struct _tagSequenceSubChunk {
    uint32_t ckID;    ///< "seq "
    uint32_t ckSize;  ///< 4 * nSteps
};

// Header of the frame list, the last chunk of the file.
struct _tagListFrameSubChunk {
    uint32_t ckID;     ///< "LIST"
    uint32_t ckSize;   ///< file length - offset of this record - 8
    uint32_t fccType;  ///< "fram"
};

// Header of one frame; its payload is one icon resource.
struct _IconSubChunk {
    uint32_t ckID;    ///< "icon"
    uint32_t ckSize;  ///< payload bytes; after an odd size the page search takes the next
                      ///< frame right behind it or, when only there, one RIFF pad byte further
};

// Icon resource header, resource offset 0.
struct _tagICONHEADER {
    uint16_t idReserved;  ///< 0
    uint16_t idType;      ///< 1 icon, 2 cursor
    uint16_t idCount;     ///< directory entries (images)
};

// idType values.
constexpr uint16_t RESOURCE_TYPE_ICON = 1;
constexpr uint16_t RESOURCE_TYPE_CURSOR = 2;

// Directory entry k, resource offset 6 + 16 * k.
struct _tagCURSORDIRENTRY {
    uint8_t bWidth;          ///< low 8 bits of the width
    uint8_t bHeight;         ///< low 8 bits of the height (not doubled)
    uint8_t bColorCount;     ///< low 8 bits of 2^bits: 0 for 8 and 24 bits
    uint8_t bReserved;       ///< 0
    uint16_t wXHotspot;      ///< hotspot column (colour planes in an icon)
    uint16_t wYHotspot;      ///< hotspot row (bits per pixel in an icon)
    uint32_t dwBytesInRes;   ///< bitmap header, palette, colour rows and mask rows
    uint32_t dwImageOffset;  ///< image offset from the resource start; used when idCount > 1
};

// Bitmap information header at the start of each image.
struct W_BITMAPINFOHEADER {
    uint32_t biSize;      ///< 40
    int32_t biWidth;      ///< width in pixels
    int32_t biHeight;     ///< twice the height: colour rows plus mask rows
    uint16_t biPlanes;    ///< 1
    uint16_t biBitCount;  ///< bits per pixel
    // Classic depths are read as uncompressed whatever biCompression says; with the modern
    // frames a 32-bit image may be BI_BITFIELDS (standard masks), and a PNG image has no bitmap
    // header at all (its signature stands where biSize would).
    uint32_t biCompression;   ///< BI_RGB
    uint32_t biSizeImage;     ///< bytes of the colour rows
    int32_t biXPelsPerMeter;  ///< 0, or pixels per metre
    int32_t biYPelsPerMeter;  ///< the same, vertically
    uint32_t biClrUsed;       ///< 0 or 2^bits: a full palette; fewer: see ChoosePalette
    uint32_t biClrImportant;  ///< not read
};

// biCompression values the reader knows.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;  ///< three masks (red, green, blue) follow the header

// One palette entry as the file stores it; a frame holds at most 256 (8 bits).
struct W_RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};

#pragma pack(pop)

constexpr int32_t PALETTE_MAX_ENTRIES = 256;

static_assert(sizeof(_tagHeaderChunk) == 12);
static_assert(sizeof(_tagListInfoSubChunk) == 8);
static_assert(sizeof(_tagAniHeaderSubChunk) == 44);
static_assert(sizeof(_tagRateSubChunk) == 8);
static_assert(sizeof(_tagSequenceSubChunk) == 8);
static_assert(sizeof(_tagListFrameSubChunk) == 12);
static_assert(sizeof(_IconSubChunk) == 8);
static_assert(sizeof(_tagICONHEADER) == 6);
static_assert(sizeof(_tagCURSORDIRENTRY) == 16);
static_assert(sizeof(W_BITMAPINFOHEADER) == 40);
static_assert(sizeof(W_RGBQUAD) == 4);

// Resource offset of the image when the directory has at most one entry.
constexpr uint32_t SINGLE_IMAGE_OFFSET = sizeof(_tagICONHEADER) + sizeof(_tagCURSORDIRENTRY);

// The host's code for this file format, reported by the information query.
constexpr int32_t FILE_FORMAT_ANI = 119;
// FILEINFO.Flags bit the information query sets (the host's meaning).
constexpr int32_t FILEINFO_FLAG_ANIMATION = 0x20;

// A non-zero resolution in pixels per metre as dots per inch, rounded: (v * 254 + 5000) / 10000
// in signed 32-bit arithmetic, wrapping as that arithmetic does for absurd values.
constexpr int32_t PelsPerMeterToDpi(int32_t nPelsPerMeter) {
    const uint32_t uProduct = static_cast<uint32_t>(nPelsPerMeter) * 254u + 5000u;
    return static_cast<int32_t>(uProduct) / 10000;
}

}  // namespace Nimbrel::Kernel::Codecs
