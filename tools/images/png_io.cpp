// PNG files in and out of 8-bit RGBA, through libpng.
//
// libpng reports errors by longjmp. Each function that sets a jump point holds only plain C data
// in its own frame, so the jump skips no destructor; the owners of the libpng structures, the
// FILE and the row memory live in the callers.
#include "tools/images/png_io.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/posix_file_io.h"
#include "tools/files/file_access.h"
#include "tools/files/whole_file.h"

namespace anitool {

namespace {

// Reads PNG files into RGBA images and writes them to paths, open streams or memory. ReadPng opens
// the file, has ReadHeader set up the conversion to four bytes a pixel, checks the size and then
// has ReadRows decode. Whole images are written through EncodePng and WriteAll, while pictures
// drawn row by row go through EncodeRows and WriteRows. A libpng error leaves its message in a
// PngError and jumps back to the innermost helper, which returns false so that its caller can
// build the error text. SyncWrittenFiles comes last, after a batch of files is written.
struct PngError {
    char message[256] = {0};
};

// libpng requires that an error handler does not return. The text is copied before the jump, cut
// to 255 characters, because it may lie in a buffer of a function that the jump abandons.
void OnPngError(png_structp png, png_const_charp pszMessage) {
    auto* pError = static_cast<PngError*>(png_get_error_ptr(png));
    if (pError != nullptr) std::snprintf(pError->message, sizeof pError->message, "%s", pszMessage);
    png_longjmp(png, 1);
}

// Given so that warnings are dropped; with a null handler libpng would use its own default one.
void OnPngWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(FILE* pFile) const {
        if (pFile != nullptr) std::fclose(pFile);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The destroy call accepts null pointers, so this also cleans up when only the first structure, or
// neither, was made.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};

// What ReadHeader passes back. It lives in ReadPng's frame and is plain data, so a jump out of
// libpng leaves nothing to destroy.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    png_uint_32 xPelsPerMeter = 0;
    png_uint_32 yPelsPerMeter = 0;
    bool bMetres = false;
};

// Reads the header and sets the transforms that give 8-bit RGBA. False on a libpng error.
bool ReadHeader(png_structp png, png_infop info, FILE* pFile, PngHeader* pHeader) {
    // Gives 0 when the jump point is set and non-zero when OnPngError jumps back, so this one test
    // covers each libpng call below. Every helper sets its own, since a jump point is dead once
    // its function has returned.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, pFile);
    png_read_info(png, info);

    // These describe the pixels as stored in the file. The transforms below are chosen from them:
    // a 4-bit grey file without tRNS is expanded to 8 bits, turned into RGB and given an opaque
    // alpha.
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // Scales to the nearest 8-bit value instead of dropping the low byte: 0x00FF becomes 1, not 0.
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // A tRNS chunk has already been turned into alpha above, so the opaque filler is only for
    // files with neither.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Applies the transforms to the info structure. Only after this does png_get_rowbytes give the
    // size of the converted row, which ReadPng relies on.
    png_read_update_info(png, info);

    pHeader->width = png_get_image_width(png, info);
    pHeader->height = png_get_image_height(png, info);
    pHeader->rowBytes = png_get_rowbytes(png, info);
    int unit = 0;
    // A pHYs chunk with an unknown unit gives only the pixel's shape, so bMetres stays false and
    // ReadPng reports no resolution.
    if (png_get_pHYs(png, info, &pHeader->xPelsPerMeter, &pHeader->yPelsPerMeter, &unit) != 0) {
        pHeader->bMetres = unit == PNG_RESOLUTION_METER;
    }
    return true;
}

// aRows needs one pointer for each row, each to rowBytes of memory. png_read_end also reads the
// chunks after the pixels, so a file cut off there fails too.
bool ReadRows(png_structp png, png_infop info, png_bytep* aRows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, aRows);
    png_read_end(png, info);
    return true;
}

// How hard zlib works. Cursor pages are small, flat-coloured and often palette-like: unfiltered
// rows at level 1 came out smaller than libpng's defaults (adaptive filters, level 6) on the
// real-world corpus and within 13 % on noisy 24-bit frames, at a sixth of the time.
struct Deflate {
    int nLevel;
    int nFilters;
};
constexpr Deflate kFastDeflate{1, PNG_FILTER_NONE};
// --smallest tries both of these and keeps the smaller file.
constexpr Deflate kSmallDeflates[] = {{9, PNG_FILTER_NONE}, {9, PNG_ALL_FILTERS}};

// Needs pixels packed at four bytes each and one row pointer per image row; its caller EncodePng
// sets those up. The level and the filters are set before png_write_info, ahead of any output.
bool WriteAll(png_structp png, png_infop info, FILE* pFile, const RgbaImage* pImage,
              png_bytep* aRows, Deflate deflate) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, pFile);
    png_set_compression_level(png, deflate.nLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, deflate.nFilters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pImage->width),
                 static_cast<png_uint_32>(pImage->height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // With neither axis known, no pHYs chunk is written. With 96 DPI across and 0 down, both axes
    // are written as 3780 pixels per metre.
    if (pImage->xDpi > 0 || pImage->yDpi > 0) {
        // pHYs holds both axes; an axis the page does not give takes the other's value.
        const int32_t nX = pImage->xDpi > 0 ? pImage->xDpi : pImage->yDpi;
        const int32_t nY = pImage->yDpi > 0 ? pImage->yDpi : pImage->xDpi;
        png_set_pHYs(png, info, static_cast<png_uint_32>(DpiToPelsPerMeter(nX)),
                     static_cast<png_uint_32>(DpiToPelsPerMeter(nY)), PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    png_write_image(png, aRows);
    png_write_end(png, info);
    return true;
}

std::string WithPngMessage(const std::string& what, const PngError& error) {
    return error.message[0] != '\0' ? what + ": " + error.message : what;
}

}  // namespace

// The caller owns the returned FILE and must close it. uSize is set only on success.
FILE* OpenInputFile(const std::string& path, uint64_t& uSize, std::string& error) {
    int64_t nSize = 0;
    const int descriptor = Nimbrel::Kernel::Codecs::OpenRegularFile(path.c_str(), O_RDONLY, &nSize);
    if (descriptor < 0) {
        error = DescribeOpenFailure(path, false);
        return nullptr;
    }
    // On success the FILE takes over the descriptor, and fclose closes both. On failure the
    // descriptor is still open and has to be closed here.
    FILE* pFile = ::fdopen(descriptor, "rb");
    if (pFile == nullptr) {
        ::close(descriptor);
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    uSize = static_cast<uint64_t>(nSize);
    return pFile;
}

// An inch is 0.0254 m, so the value is DPI * 10000 / 254, and adding 127 rounds it to nearest: 96
// gives 960127 / 254 = 3780. The product is 64-bit because it would overflow 32 bits from 214749
// DPI up.
int32_t DpiToPelsPerMeter(int32_t nDpi) {
    return static_cast<int32_t>((static_cast<int64_t>(nDpi) * 10000 + 127) / 254);
}

bool ReadPng(const std::string& path, RgbaImage& image, std::string& error, int32_t nMaxSide,
             bool& sizeTooLarge, bool bHeaderOnly) {
    sizeTooLarge = false;
    uint64_t uSize = 0;
    FilePtr file(OpenInputFile(path, uSize, error));
    if (!file) return false;
    unsigned char signature[8] = {0};
    // Checked by hand so that a file of another kind, or one under 8 bytes, gets a plain message
    // instead of a libpng one.
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        error = path + " is not a PNG file";
        return false;
    }
    // Declared before the structures, so it is destroyed after them: libpng keeps its address as
    // the error pointer.
    PngError pngError;
    ReadStructs structs;
    structs.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    if (structs.png == nullptr) {
        error = "out of memory reading " + path;
        return false;
    }
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) {
        error = "out of memory reading " + path;
        return false;
    }
    // The signature has already been read from the stream. Without this call libpng would look for
    // it in the bytes that follow and reject the file.
    png_set_sig_bytes(structs.png, sizeof signature);
    // The header may claim any size; nothing that large is read.
    png_set_user_limits(structs.png, 1u << 16, 1u << 16);

    PngHeader header;
    if (!ReadHeader(structs.png, structs.info, file.get(), &header)) {
        error = WithPngMessage("cannot read " + path, pngError);
        return false;
    }
    // The caller gets the claimed size and the flag, but no error text. A side above 65536 does
    // not get this far: libpng refuses it in ReadHeader, and it is reported as a read error.
    if (header.width > static_cast<uint32_t>(nMaxSide) ||
        header.height > static_cast<uint32_t>(nMaxSide)) {
        sizeTooLarge = true;
        image.width = static_cast<int32_t>(header.width);
        image.height = static_cast<int32_t>(header.height);
        return false;
    }
    // The buffer and RgbaImage both count on exactly four bytes a pixel without padding, so any
    // other layout stops here.
    if (header.rowBytes != size_t{header.width} * 4) {
        error = "cannot read " + path + ": unexpected row layout";
        return false;
    }
    // Any earlier pixels are cleared so that they cannot be taken for this file's; the DPI fields
    // keep their values.
    if (bHeaderOnly) {
        image.width = static_cast<int32_t>(header.width);
        image.height = static_cast<int32_t>(header.height);
        image.pixels.clear();
        return true;
    }
    std::vector<uint8_t> pixels(header.rowBytes * header.height);
    std::vector<png_bytep> rows(header.height);
    for (uint32_t y = 0; y < header.height; ++y) rows[y] = pixels.data() + y * header.rowBytes;
    if (!ReadRows(structs.png, structs.info, rows.data())) {
        error = WithPngMessage("cannot read " + path, pngError);
        return false;
    }
    // The image is filled only once every row is decoded, so a failed ReadRows leaves the caller's
    // picture as it was.
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.pixels = std::move(pixels);
    // The inverse of DpiToPelsPerMeter, also rounded to nearest: 3780 gives (960120 + 5000) /
    // 10000 = 96. The ull suffix keeps the product in 64 bits.
    image.xDpi =
        header.bMetres ? static_cast<int32_t>((header.xPelsPerMeter * 254ull + 5000) / 10000) : 0;
    image.yDpi =
        header.bMetres ? static_cast<int32_t>((header.yPelsPerMeter * 254ull + 5000) / 10000) : 0;
    return true;
}

namespace {

// One encoding of the image into pFile; false with error set when libpng fails.
bool EncodePng(FILE* pFile, const std::string& path, const RgbaImage& image, Deflate deflate,
               std::string& error) {
    PngError pngError;
    WriteStructs structs;
    structs.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    if (structs.png == nullptr) {
        error = "out of memory writing " + path;
        return false;
    }
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) {
        error = "out of memory writing " + path;
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    const size_t rowBytes = size_t(image.width) * 4;
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * rowBytes);
    }
    if (!WriteAll(structs.png, structs.info, pFile, &image, rows.data(), deflate)) {
        error = WithPngMessage("cannot write " + path, pngError);
        return false;
    }
    return true;
}

// The smallest of the candidate encodings, in memory.
bool SmallestEncoding(const std::string& path, const RgbaImage& image, std::string& bytes,
                      std::string& error) {
    // Lets the first candidate in whatever its size, since bytes starts out empty and no encoding
    // is smaller than that.
    bool bAny = false;
    for (const Deflate& deflate : kSmallDeflates) {
        char* pData = nullptr;
        size_t uSize = 0;
        FILE* pMemory = open_memstream(&pData, &uSize);
        if (pMemory == nullptr) {
            error = "out of memory writing " + path;
            return false;
        }
        const bool bEncoded = EncodePng(pMemory, path, image, deflate, error);
        // Closing settles pData and uSize, so it comes before the comparison that reads them.
        std::fclose(pMemory);
        if (bEncoded && (!bAny || uSize < bytes.size())) {
            bytes.assign(pData, uSize);
            bAny = true;
        }
        // The memory stream's buffer belongs to this function, so it is freed before the failure
        // return as well.
        std::free(pData);
        if (!bEncoded) return false;
    }
    return bAny;
}

}  // namespace

bool WritePng(const std::string& path, const RgbaImage& image, std::string& error, PngSize size) {
    // EncodePng takes its row pointers from the width and height alone, so a pixel buffer of
    // another size would be read past its end.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "cannot write " + path + ": the image is empty";
        return false;
    }
    std::string smallest;
    // Encoded before WriteWholeFile is called, so a failed encoding never gets as far as the path.
    if (size == PngSize::Smallest && !SmallestEncoding(path, image, smallest, error)) return false;
    // Durability is SyncWrittenFiles' part, once for all the pictures of a command.
    return WriteWholeFile(
        path,
        [&](FILE* pFile, std::string& message) {
            if (size == PngSize::Smallest) {
                if (std::fwrite(smallest.data(), 1, smallest.size(), pFile) != smallest.size()) {
                    message = "cannot write " + path + ": " + std::strerror(errno);
                    return false;
                }
                return true;
            }
            return EncodePng(pFile, path, image, kFastDeflate, message);
        },
        error, Durability::Later);
}

// Writes from the stream's current position and leaves it open for the caller.
bool EncodePngTo(FILE* pFile, const RgbaImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "cannot encode a PNG: the image is empty";
        return false;
    }
    return EncodePng(pFile, "a PNG", image, kFastDeflate, error);
}

bool EncodePngBytes(const RgbaImage& image, std::vector<uint8_t>& bytes, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "cannot encode a PNG: the image is empty";
        return false;
    }
    char* pData = nullptr;
    size_t uSize = 0;
    FILE* pMemory = open_memstream(&pData, &uSize);
    if (pMemory == nullptr) {
        error = "out of memory encoding a PNG";
        return false;
    }
    const bool bEncoded = EncodePng(pMemory, "a PNG in memory", image, kFastDeflate, error);
    // The stream's buffer and size are final only once it is closed.
    const bool bClosed = std::fclose(pMemory) == 0;
    // bytes changes only on full success; after a failure it keeps what it held.
    if (bEncoded && bClosed) bytes.assign(pData, pData + uSize);
    std::free(pData);
    // When the encoding itself failed, error already holds the more exact message and is not
    // replaced.
    if (bEncoded && !bClosed) error = "out of memory encoding a PNG";
    return bEncoded && bClosed;
}

namespace {

// libpng hands over its output in pieces; only their lengths are added, to the counter given as
// the I/O pointer.
void CountBytes(png_structp png, png_bytep, png_size_t uLength) {
    *static_cast<uint64_t*>(png_get_io_ptr(png)) += uLength;
}

// Needed because, with a null flush function, libpng would use its default one and treat the
// counter as a FILE.
void FlushNothing(png_structp) {}

// One encoding of the drawn rows, into pFile or, without one, only counted in *pCount.
bool WriteRows(png_structp png, png_infop info, FILE* pFile, uint64_t* pCount, int32_t width,
               int32_t height, const std::function<void(int32_t, uint8_t*)>* pRow,
               png_bytep pBuffer, Deflate deflate) {
    // The row function is passed as a pointer and the buffer belongs to EncodeRows, which keeps
    // this frame free of destructors.
    if (setjmp(png_jmpbuf(png))) return false;
    if (pFile != nullptr) {
        png_init_io(png, pFile);
    } else {
        png_set_write_fn(png, pCount, CountBytes, FlushNothing);
    }
    png_set_compression_level(png, deflate.nLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, deflate.nFilters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are drawn from top to bottom into one shared buffer. The row function must fill all
    // width * 4 bytes, or pixels of the row before show through.
    for (int32_t y = 0; y < height; ++y) {
        (*pRow)(y, pBuffer);
        png_write_row(png, pBuffer);
    }
    png_write_end(png, info);
    return true;
}

bool EncodeRows(FILE* pFile, uint64_t* pCount, const std::string& path, int32_t width,
                int32_t height, const std::function<void(int32_t, uint8_t*)>& row, Deflate deflate,
                std::string& error) {
    PngError pngError;
    WriteStructs structs;
    structs.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    // Stays null when either structure could not be made, so one test below covers both.
    structs.info = structs.png != nullptr ? png_create_info_struct(structs.png) : nullptr;
    std::vector<uint8_t> buffer(size_t(width) * 4);
    if (structs.info == nullptr) {
        error = "out of memory writing " + path;
        return false;
    }
    if (!WriteRows(structs.png, structs.info, pFile, pCount, width, height, &row, buffer.data(),
                   deflate)) {
        error = WithPngMessage("cannot write " + path, pngError);
        return false;
    }
    return true;
}

}  // namespace

// With the smallest size, row is called for the whole picture two or three times and must draw the
// same pixels each time. pFile must then be seekable and stand at its start, since its position is
// taken as the first encoding's length.
bool WritePngRows(FILE* pFile, const std::string& path, int32_t width, int32_t height,
                  const std::function<void(int32_t, uint8_t*)>& row, PngSize size,
                  std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "cannot write " + path + ": the image is empty";
        return false;
    }
    if (size == PngSize::Fast) {
        return EncodeRows(pFile, nullptr, path, width, height, row, kFastDeflate, error);
    }
    // The first candidate goes to the file; the second is only counted, and written over the
    // first when it is smaller (on a tie the first stays, as WritePng keeps it).
    if (!EncodeRows(pFile, nullptr, path, width, height, row, kSmallDeflates[0], error)) {
        return false;
    }
    const long nFirst = std::ftell(pFile);
    if (nFirst < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    uint64_t uSecond = 0;
    if (!EncodeRows(nullptr, &uSecond, path, width, height, row, kSmallDeflates[1], error)) {
        return false;
    }
    // With 1000 bytes in the file, a count of 1000 keeps it and a count of 900 leads to the
    // rewrite below.
    if (uSecond >= uint64_t(nFirst)) return true;
    // Buffered bytes are flushed first so that none reach the file after the cut. Without the
    // truncation, a 900-byte picture over one of 1000 would keep 100 old bytes at its end.
    if (std::fflush(pFile) != 0 || std::fseek(pFile, 0, SEEK_SET) != 0 ||
        ftruncate(fileno(pFile), 0) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return EncodeRows(pFile, nullptr, path, width, height, row, kSmallDeflates[1], error);
}

// syncfs puts the folder's whole file system on disk, so one call covers every file written there
// before it. An empty folder name means the current directory.
bool SyncWrittenFiles(const std::string& folder, std::string& error) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0) {
        // The message is built before close, which could change errno.
        error = "cannot sync " + folder + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace anitool
