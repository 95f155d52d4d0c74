// The tests' ANI builder.
#include "tests/support/ani_builder.h"

#include <algorithm>

namespace anitest {

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    // Low byte first, so 0x1234 becomes 34 12; the file is little-endian whatever the host is.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Writes only the eight-byte header. The caller appends the payload and any pad byte, so the size
// may deliberately disagree with what follows.
void PutChunk(std::vector<uint8_t>& out, uint32_t id, uint32_t size) {
    PutU32(out, id);
    PutU32(out, size);
}

}  // namespace

// Rounds a row up to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words, 8
// bytes. The 64-bit product keeps a large width times its depth from overflowing.
uint32_t Stride(int32_t width, int32_t bits) {
    return static_cast<uint32_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
}

// The at() calls throw std::out_of_range when any of the four bytes lies past the end, so a wrong
// offset fails the test instead of reading stray memory.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint32_t>(bytes.at(offset)) |
           (static_cast<uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

uint16_t ReadU16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// Overwrites in place and does not grow the buffer; Build uses it to fill in sizes once they are
// known.
void WriteU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Image::Encode() const {
    std::vector<uint8_t> out;
    // A PNG stream goes out as it stands: of the damage fields only truncateTo still applies.
    if (!png.empty()) {
        out = png;
        if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
        return out;
    }
    // Both strides come from the real width and depth, not from biWidth or biBitCount, so those
    // overrides falsify the header while the rows keep their true layout.
    const uint32_t stride = Stride(width, bits);
    const uint32_t maskStride = Stride(width, 1);
    PutU32(out, biSize.value_or(40));
    PutU32(out, static_cast<uint32_t>(biWidth.value_or(width)));
    // An icon bitmap's header counts colour and mask rows together, so a 32-row image declares 64.
    PutU32(out, static_cast<uint32_t>(biHeight.value_or(2 * height)));
    PutU16(out, 1);
    PutU16(out, biBitCount.value_or(static_cast<uint16_t>(bits)));
    PutU32(out, biCompression);
    PutU32(out, stride * static_cast<uint32_t>(height));
    PutU32(out, static_cast<uint32_t>(xPelsPerMeter));
    PutU32(out, static_cast<uint32_t>(yPelsPerMeter));
    PutU32(out, clrUsed.value_or(0));
    PutU32(out, 0);
    for (uint32_t m : bitfieldMasks) PutU32(out, m);
    if (bits <= 8) {
        // Unset and 0 both put 0 in the header, but unset writes the full table (16 entries at 4
        // bits) while 0 writes none. Above 8 bits clrUsed reaches the header alone.
        const size_t entries = clrUsed ? *clrUsed : size_t{1} << bits;
        for (size_t i = 0; i < entries; ++i) {
            const uint32_t c = i < palette.size() ? palette[i] : 0;
            out.push_back(static_cast<uint8_t>(c));        // blue
            out.push_back(static_cast<uint8_t>(c >> 8));   // green
            out.push_back(static_cast<uint8_t>(c >> 16));  // red
            out.push_back(static_cast<uint8_t>(c >> 24));  // reserved
        }
    }
    // Colour rows, bottom row first.
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        const int32_t y = height - 1 - fileRow;
        // Starts zeroed: the padding must be 0, and the 1- and 4-bit cases OR their pixels in.
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            const uint32_t v = at < pixels.size() ? pixels[at] : 0;
            switch (bits) {
                case 1:
                    // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, bit 5.
                    row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    // An even x takes the high nibble, an odd one the low: x = 5 is the low half
                    // of byte 2.
                    row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(v);
                    break;
                case 16:
                    row[2 * x] = static_cast<uint8_t>(v);
                    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                case 24:
                    row[3 * x] = static_cast<uint8_t>(v);
                    row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                    row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                case 32:
                    row[4 * x] = static_cast<uint8_t>(v);
                    row[4 * x + 1] = static_cast<uint8_t>(v >> 8);
                    row[4 * x + 2] = static_cast<uint8_t>(v >> 16);
                    row[4 * x + 3] = pixelAlpha ? static_cast<uint8_t>(v >> 24) : 0xFF;
                    break;
                // Any other depth leaves the row zeroed but at its full stride, so the mask still
                // follows where the depth puts it.
                default:
                    break;
            }
        }
        PutBytes(out, row);
    }
    // Mask rows, bottom row first; a set bit is transparent.
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        const int32_t y = height - 1 - fileRow;
        std::vector<uint8_t> row(maskStride, 0);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            // Pixels beyond the end of a short vector count as opaque.
            if (at < transparent.size() && transparent[at]) {
                row[x / 8] |= static_cast<uint8_t>(1 << (7 - x % 8));
            }
        }
        PutBytes(out, row);
    }
    // Cutting comes last, so the limit counts from the header's first byte and may fall in any
    // part; a limit at or past the end changes nothing.
    if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
    return out;
}

Image MakeImage(int32_t width, int32_t height, int32_t bits, uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, the lowest simply alternating, so they
        // are dropped before callers mask the value.
        return state >> 8;
    };
    if (bits <= 8) {
        const uint32_t entries = 1u << bits;
        // The low byte is the index itself, which keeps up to 256 entries distinct. With seed 1,
        // entry 2 has red 75, green 189 and blue 2.
        for (uint32_t i = 0; i < entries; ++i) {
            // Distinct colours; the reserved byte carries junk that a loader must clear.
            image.palette.push_back(((next() & 0xFF) << 24) | ((i * 37 + seed) & 0xFF) << 16 |
                                    ((i * 91 + 7) & 0xFF) << 8 | (i & 0xFF));
        }
    }
    image.pixels.resize(static_cast<size_t>(width) * height);
    image.transparent.resize(image.pixels.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            uint32_t v = next();
            switch (bits) {
                case 1:
                    v &= 1;
                    break;
                case 4:
                    v &= 15;
                    break;
                case 8:
                    v &= 255;
                    break;
                case 16:
                    v &= 0x7FFF;
                    break;
                default:
                    // The top byte stays 0, so a caller that turns on pixelAlpha must fill in
                    // alpha or every pixel has alpha 0.
                    v &= 0xFFFFFF;
                    break;
            }
            image.pixels[at] = v;
            // One pixel in five is transparent, shifting by two each row: with seed 1, row 0 has x
            // = 4, 9 and row 1 has x = 2, 7.
            image.transparent[at] = ((x + 2 * y + static_cast<int32_t>(seed)) % 5 == 0) ? 1 : 0;
        }
    }
    return image;
}

std::vector<uint8_t> Frame::Payload() const {
    // Raw bytes replace everything, payloadTail and the id fields included.
    if (rawPayload) return *rawPayload;
    std::vector<uint8_t> out;
    // An override changes only this field; the directory still gets one entry per image.
    const uint16_t count = idCount.value_or(static_cast<uint16_t>(images.size()));
    PutU16(out, idReserved);
    PutU16(out, idType);
    PutU16(out, count);
    std::vector<std::vector<uint8_t>> encoded;
    // Encoded up front because the directory precedes the images yet needs their sizes.
    for (const Image& image : images) encoded.push_back(image.Encode());
    // Six header bytes and 16 per entry come first, so with two images the first starts at 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        const Image& image = images[k];
        // A side of 256 wraps to 0, which is how the directory's one-byte fields express it.
        out.push_back(static_cast<uint8_t>(image.width));
        out.push_back(static_cast<uint8_t>(image.height));
        out.push_back(static_cast<uint8_t>(image.bits <= 8 ? (1u << image.bits) : 0));
        out.push_back(0);
        PutU16(out, image.hotspotX);
        PutU16(out, image.hotspotY);
        PutU32(out, image.bytesInRes.value_or(static_cast<uint32_t>(encoded[k].size())));
        const std::optional<uint32_t> override =
            k < imageOffsets.size() ? imageOffsets[k] : std::nullopt;
        PutU32(out, override.value_or(offset));
        // Advances by the real size, whatever bytesInRes or an offset override says, so one
        // damaged entry leaves the later defaults correct.
        offset += static_cast<uint32_t>(encoded[k].size());
    }
    for (const auto& bytes : encoded) PutBytes(out, bytes);
    PutBytes(out, payloadTail);
    return out;
}

// Although const, each call replaces frameListOffset and frameOffsets, so they describe the latest
// build only.
std::vector<uint8_t> AniFile::Build() const {
    std::vector<uint8_t> out;
    // The size is a placeholder until the end of the frame list is known.
    PutChunk(out, riffId, 0);
    PutU32(out, formType);
    if (infoList) {
        // A list's size includes its four-byte type but not the pad byte.
        PutChunk(out, 0x5453494C, static_cast<uint32_t>(infoList->size() + 4));
        PutU32(out, infoListType);
        PutBytes(out, *infoList);
        if (padInfoList && (infoList->size() + 4) % 2 == 1) out.push_back(0);
    }
    const int32_t frameCount = static_cast<int32_t>(frames.size());
    // The rate table decides the step count even when seq has another length; nSteps overrides
    // both.
    int32_t steps = frameCount;
    if (rate)
        steps = static_cast<int32_t>(rate->size());
    else if (seq)
        steps = static_cast<int32_t>(seq->size());
    // Nine 32-bit fields, the first repeating the record's own size.
    PutChunk(out, 0x68696E61, 36);
    PutU32(out, 36);
    PutU32(out, static_cast<uint32_t>(nFrames.value_or(frameCount)));
    PutU32(out, static_cast<uint32_t>(nSteps.value_or(steps)));
    PutU32(out, static_cast<uint32_t>(iWidth));
    PutU32(out, static_cast<uint32_t>(iHeight));
    PutU32(out, iBitCount);
    PutU32(out, 1);
    PutU32(out, iDispRate);
    PutU32(out, bfAttributes);
    auto putRate = [&] {
        if (!rate) return;
        PutChunk(out, 0x65746172, rateCkSize.value_or(static_cast<uint32_t>(4 * rate->size())));
        for (uint32_t v : *rate) PutU32(out, v);
    };
    auto putSeq = [&] {
        if (!seq) return;
        PutChunk(out, 0x20716573, seqCkSize.value_or(static_cast<uint32_t>(4 * seq->size())));
        for (int32_t v : *seq) PutU32(out, static_cast<uint32_t>(v));
    };
    if (seqBeforeRate) {
        putSeq();
        putRate();
    } else {
        putRate();
        putSeq();
    }
    PutBytes(out, extraBeforeFrameList);
    frameListOffset = static_cast<uint32_t>(out.size());
    PutChunk(out, listId, 0);
    PutU32(out, listType);
    frameOffsets.clear();
    for (const Frame& frame : frames) {
        // Points at the chunk's header; the payload starts eight bytes later.
        frameOffsets.push_back(static_cast<uint32_t>(out.size()));
        const std::vector<uint8_t> payload = frame.Payload();
        PutChunk(out, frame.ckID, frame.ckSize.value_or(static_cast<uint32_t>(payload.size())));
        PutBytes(out, payload);
        // Parity follows the bytes actually written, not a ckSize override.
        if (frame.padByte && payload.size() % 2 == 1) out.push_back(0);
    }
    const uint32_t end = static_cast<uint32_t>(out.size());
    // Neither size counts its own id and size fields: a list ending at byte 1000 gives a RIFF size
    // of 992. Patching before the trailing bytes are added keeps those outside both sizes.
    WriteU32(out, 4, end - 8);
    WriteU32(out, frameListOffset + 4, end - frameListOffset - 8);
    PutBytes(out, trailing);
    return out;
}

// Each page is seeded with its number, so pages differ yet repeat between runs. With no pages the
// rate table is present but empty, and Build writes a rate chunk of size 0.
AniFile MakeAni(int32_t pages, int32_t width, int32_t height, int32_t bits) {
    AniFile file;
    std::vector<uint32_t> rates;
    for (int32_t p = 0; p < pages; ++p) {
        Frame frame;
        frame.images.push_back(MakeImage(width, height, bits, static_cast<uint32_t>(p + 1)));
        file.frames.push_back(frame);
        rates.push_back(static_cast<uint32_t>(6 + p));
    }
    file.rate = rates;
    file.iBitCount = static_cast<uint32_t>(bits);
    return file;
}

}  // namespace anitest
