// A minimal host that embeds the ANI codec: its own streams (stdio), its own row callback, the
// four steps a host takes (ask, load every page, save one, check what was saved).
//
//   embed_host WORK_DIR [INPUT.ani]
//
// Without INPUT it first writes WORK_DIR/sample.ani, three pages saved through the codec, so it
// needs no file of its own. It then saves the last page of the input as WORK_DIR/copy.ani and
// loads that back. Exit status 0 when every call succeeded and the copy matches.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/codec_interfaces.h"
#include "host/row_conversion.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

// ---------------------------------------------------------------------------------------------
// Streams: the codec reaches files only through these. A stream remembers its last transfer,
// because C stdio needs a seek between a read and a write on the same FILE, and the codec
// switches freely between them when it edits a file in place.

struct StdioStream {
    FILE* file = nullptr;
    enum class Last { None, Read, Write } last = Last::None;
};

class StdioRedirects : public KernelCodecsRedirects {
  public:
    FileHandle Open(const char* pszName, int32_t nMode, int32_t nAccess,
                    int32_t /*nShare*/) override {
        const char* mode = nullptr;
        if (nMode == OPEN_MODE_CREATE) {
            mode = "w+b";  // created, or emptied when it exists
        } else if (nMode == OPEN_MODE_OPEN) {
            mode = nAccess == OPEN_ACCESS_READ_WRITE ? "r+b" : "rb";
        }
        if (pszName == nullptr || mode == nullptr) return nullptr;
        FILE* file = std::fopen(pszName, mode);
        if (file == nullptr) return nullptr;  // the codec maps a null stream to its open code
        return new StdioStream{file};
    }

    void Close(FileHandle fd) override {
        auto* stream = static_cast<StdioStream*>(fd);
        if (stream == nullptr) return;
        std::fclose(stream->file);
        delete stream;
    }

    uint32_t Read(FileHandle fd, void* pBuffer, uint32_t uCount) override {
        auto* stream = Switch(fd, StdioStream::Last::Read);
        if (stream == nullptr) return kFailed;
        // Counts above INT32_MAX would read as failures to the codec, which tests them signed.
        if (uCount > INT32_MAX) uCount = INT32_MAX;
        const size_t n = std::fread(pBuffer, 1, uCount, stream->file);
        if (n < uCount && std::ferror(stream->file)) {
            std::clearerr(stream->file);
            if (n == 0) return kFailed;
        }
        return static_cast<uint32_t>(n);
    }

    uint32_t Write(FileHandle fd, const void* pBuffer, uint32_t uCount) override {
        auto* stream = Switch(fd, StdioStream::Last::Write);
        if (stream == nullptr) return kFailed;
        if (uCount == 0) {
            // The codec shortens a file it edits in place with a zero-length write: the file
            // ends at the current position.
            if (std::fflush(stream->file) != 0) return kFailed;
            const off_t position = ftello(stream->file);
            if (position < 0 || ftruncate(fileno(stream->file), position) != 0) return kFailed;
            return 0;
        }
        return static_cast<uint32_t>(std::fwrite(pBuffer, 1, uCount, stream->file));
    }

    int64_t Seek(FileHandle fd, int64_t nOffset, int32_t nOrigin) override {
        auto* stream = static_cast<StdioStream*>(fd);
        const int whence = nOrigin == SEEK_ORIGIN_START     ? SEEK_SET
                           : nOrigin == SEEK_ORIGIN_CURRENT ? SEEK_CUR
                           : nOrigin == SEEK_ORIGIN_END     ? SEEK_END
                                                            : -1;
        if (stream == nullptr || whence < 0) return -1;
        if (fseeko(stream->file, static_cast<off_t>(nOffset), whence) != 0) return -1;
        stream->last = StdioStream::Last::None;
        return ftello(stream->file);
    }

    int32_t FastRead(FileHandle fd, uint8_t* aBuffer, int32_t nOffset, int32_t nCount) override {
        if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
        return static_cast<int32_t>(Read(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
    }

    int32_t FastWrite(FileHandle fd, const uint8_t* aBuffer, int32_t nOffset,
                      int32_t nCount) override {
        if (aBuffer == nullptr || nOffset < 0 || nCount < 0) return -1;
        if (nCount == 0) return 0;  // only Write's zero-length form ends the file
        return static_cast<int32_t>(Write(fd, aBuffer + nOffset, static_cast<uint32_t>(nCount)));
    }

  private:
    static constexpr uint32_t kFailed = 0xFFFFFFFFu;  // -1 taken as signed

    // The seek in place that stdio asks for when the direction of transfer changes.
    static StdioStream* Switch(FileHandle fd, StdioStream::Last next) {
        auto* stream = static_cast<StdioStream*>(fd);
        if (stream == nullptr) return nullptr;
        if (stream->last != StdioStream::Last::None && stream->last != next &&
            fseeko(stream->file, 0, SEEK_CUR) != 0) {
            return nullptr;
        }
        stream->last = next;
        return stream;
    }
};

// The stream an information query reads: the host opens it and closes it, not the codec.
class OpenStream {
  public:
    OpenStream(KernelCodecsRedirects& redirects, const std::string& path)
        : redirects_(redirects),
          fd_(redirects.Open(path.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ)) {}
    ~OpenStream() { redirects_.Close(fd_); }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    FileHandle get() const { return fd_; }

  private:
    KernelCodecsRedirects& redirects_;
    FileHandle fd_;
};

// A bitmap whose pixel memory the host allocated and frees.
class OwnedBitmap {
  public:
    OwnedBitmap() = default;
    ~OwnedBitmap() {
        if (bitmap.Flags.Allocated) N_FreeBitmap(&bitmap);
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;

    bool Make(int32_t nWidth, int32_t nHeight, int32_t nBits) {
        return N_InitBitmap(&bitmap, 0, nWidth, nHeight, nBits) == 1 &&
               N_AllocateBitmap(&bitmap, 0x800) == 1;
    }
    BitmapHandle bitmap;
};

bool Report(const char* what, int32_t nResult) {
    if (nResult == RESULT_SUCCESS) return true;
    const char* name = ResultName(nResult);
    std::fprintf(stderr, "%s failed: %d (%s)\n", what, static_cast<int>(nResult),
                 name != nullptr ? name : "a host callback's result");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Asking.

bool AskInfo(Codec& codec, StdioRedirects& redirects, const std::string& path, int32_t nPage,
             FILEINFO& info) {
    OpenStream stream(redirects, path);
    if (stream.get() == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = stream.get();
    dispatch.pInfo = &info;
    dispatch.pLoadFileOption = &option;
    return Report("fltInfo", codec.fltInfo(&dispatch));
}

// ---------------------------------------------------------------------------------------------
// Loading: the codec hands over each row as stored in the file, bottom row first (it sets the
// bitmap's ViewPerspective to bottom-left), and the host puts it where it belongs.

struct LoadTarget {
    int32_t nRows = 0;
};

int32_t TakeRow(FILEINFO* /*pFileInfo*/, BitmapHandle* pBitmap, uint8_t* pRowBuffer,
                uint32_t /*uFlags*/, int32_t nRow, int32_t nLines, void* pUserData) {
    auto* target = static_cast<LoadTarget*>(pUserData);
    for (int32_t i = 0; i < nLines; ++i) {
        // The bitmap was made at the file's size and depth, so its row is the file's row.
        if (N_PutBitmapRow(pBitmap, pRowBuffer + size_t{pBitmap->BytesPerLine} * i, nRow + i,
                           pBitmap->BytesPerLine) < 1) {
            return 0;  // stops the load; the host gets this 0 back from fltLoad
        }
        ++target->nRows;
    }
    return 1;
}

bool LoadPage(Codec& codec, StdioRedirects& redirects, const std::string& path, int32_t nPage,
              OwnedBitmap& page) {
    FILEINFO info;
    if (!AskInfo(codec, redirects, path, nPage, info)) return false;
    // The bitmap is the host's: made at the size and depth that the query reported, before the
    // load. The load selects the image of that depth and sets palette, resolution, delay,
    // view perspective, order and the region; the rows come through the callback.
    if (!page.Make(info.Width, info.Height, info.BitsPerPixel)) {
        std::fprintf(stderr, "page %d: the kernel cannot make a %dx%d bitmap of %d bits\n",
                     static_cast<int>(nPage), static_cast<int>(info.Width),
                     static_cast<int>(info.Height), static_cast<int>(info.BitsPerPixel));
        return false;
    }
    page.bitmap.Order = 2;  // neither palette (0) nor BGR (1): the load keeps the file's own
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    LoadTarget target;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = path.c_str();
    dispatch.pBitmap = &page.bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &TakeRow;
    dispatch.pUserData = &target;
    dispatch.uNominalBufSize = 4096;
    N_AccessBitmap(&page.bitmap);
    const int32_t nResult = codec.fltLoad(&dispatch);
    N_ReleaseBitmap(&page.bitmap);
    if (!Report("fltLoad", nResult)) return false;
    if (target.nRows != page.bitmap.Height) {
        std::fprintf(stderr, "page %d: %d rows delivered for a height of %d\n",
                     static_cast<int>(nPage), static_cast<int>(target.nRows),
                     static_cast<int>(page.bitmap.Height));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving: the reference host's row conversion turns the bitmap into rows of the asked depth.

bool SavePage(Codec& codec, StdioRedirects& redirects, const std::string& path,
              BitmapHandle& bitmap, int32_t nBits, bool bAppend) {
    SAVEFILEOPTION option;  // page 1, no insert or replace: a new file unless appending
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = path.c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.nBits = nBits;
    dispatch.uFlags = bAppend ? SAVE_FLAG_APPEND : 0;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = &ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = &ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = &ReferenceSaveFileClean;
    return Report("fltSave", codec.fltSave(&dispatch));
}

// ---------------------------------------------------------------------------------------------
// The sample input, and a comparison of two pages by what they show.

// A 32 x 32 true-colour picture whose region is a disc: outside it the cursor is transparent.
bool MakeSamplePicture(OwnedBitmap& picture, uint32_t uSeed) {
    constexpr int32_t kSize = 32;
    if (!picture.Make(kSize, kSize, 24)) return false;
    std::vector<uint8_t> row(picture.bitmap.BytesPerLine);
    N_AccessBitmap(&picture.bitmap);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(x * 8 + uSeed * 40);   // blue
            row[3 * x + 1] = static_cast<uint8_t>(y * 8);                // green
            row[3 * x + 2] = static_cast<uint8_t>((x + y) * 4 + uSeed);  // red
        }
        N_PutBitmapRow(&picture.bitmap, row.data(), y, picture.bitmap.BytesPerLine);
    }
    N_ReleaseBitmap(&picture.bitmap);

    OwnedBitmap mask;
    if (!mask.Make(kSize, kSize, 1)) return false;
    std::vector<uint8_t> bits(mask.bitmap.BytesPerLine);
    N_AccessBitmap(&mask.bitmap);
    for (int32_t y = 0; y < kSize; ++y) {
        std::fill(bits.begin(), bits.end(), uint8_t{0xFF});
        for (int32_t x = 0; x < kSize; ++x) {
            const int32_t dx = 2 * x - kSize + 1;
            const int32_t dy = 2 * y - kSize + 1;
            if (dx * dx + dy * dy <= kSize * kSize) bits[x / 8] &= ~(0x80u >> (x % 8));
        }
        N_PutBitmapRow(&mask.bitmap, bits.data(), y, mask.bitmap.BytesPerLine);
    }
    N_ReleaseBitmap(&mask.bitmap);
    // Mode 6: the region is the pixels whose mask bit is 0.
    return N_SetBitmapRgnFromMask(&picture.bitmap, nullptr, &mask.bitmap, 6) == 1;
}

// The colour of a pixel, 0xRRGGBB, whatever the bitmap's depth.
uint32_t PixelColour(BitmapHandle& bitmap, const std::vector<uint8_t>& row, int32_t x) {
    const int32_t nBits = bitmap.BitsPerPixel;
    if (nBits <= 8) {
        const uint32_t uBit = static_cast<uint32_t>(x) * nBits;
        const uint32_t uIndex = (row[uBit / 8] >> (8 - nBits - uBit % 8)) & ((1u << nBits) - 1);
        if (uIndex >= bitmap.aPalette.size()) return 0xFFFFFFFFu;
        const RgbQuad& entry = bitmap.aPalette[uIndex];
        return uint32_t{entry.rgbRed} << 16 | uint32_t{entry.rgbGreen} << 8 | entry.rgbBlue;
    }
    if (nBits == 16) {
        const uint32_t v = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
        return ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
    }
    const size_t nAt = static_cast<size_t>(x) * (nBits / 8);
    return uint32_t{row[nAt + 2]} << 16 | uint32_t{row[nAt + 1]} << 8 | row[nAt];
}

// FNV-1a over the colours of every pixel inside the region, and the region's size.
struct Look {
    uint64_t uHash = 1469598103934665603ull;
    int32_t nInside = 0;
};

Look LookOf(BitmapHandle& bitmap) {
    Look look;
    std::vector<uint8_t> row(bitmap.BytesPerLine);
    N_AccessBitmap(&bitmap);
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        N_GetBitmapRow(&bitmap, row.data(), y, bitmap.BytesPerLine);
        for (int32_t x = 0; x < bitmap.Width; ++x) {
            if (!N_IsInRegion(&bitmap, x, y)) continue;
            ++look.nInside;
            const uint32_t uColour = PixelColour(bitmap, row, x);
            for (int shift = 0; shift < 32; shift += 8) {
                look.uHash = (look.uHash ^ ((uColour >> shift) & 0xFF)) * 1099511628211ull;
            }
        }
    }
    N_ReleaseBitmap(&bitmap);
    return look;
}

bool WriteSample(Codec& codec, StdioRedirects& redirects, const std::string& path) {
    // Page 1 as a new file, then pages 2 and 3 appended, each at another depth.
    const int32_t aBits[] = {8, 24, 4};
    for (uint32_t i = 0; i < 3; ++i) {
        OwnedBitmap picture;
        if (!MakeSamplePicture(picture, i)) {
            std::fprintf(stderr, "the kernel cannot make the sample picture\n");
            return false;
        }
        if (!SavePage(codec, redirects, path, picture.bitmap, aBits[i], i > 0)) return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s WORK_DIR [INPUT.ani]\n", argv[0]);
        return 2;
    }
    const std::string workDir = argv[1];
    const std::string copyPath = workDir + "/copy.ani";
    std::string inputPath = argc == 3 ? argv[2] : workDir + "/sample.ani";

    Codec codec;  // holds nothing: one instance serves every call
    StdioRedirects redirects;

    if (argc == 2 && !WriteSample(codec, redirects, inputPath)) return 1;

    FILEINFO info;
    if (!AskInfo(codec, redirects, inputPath, 1, info)) return 1;
    const int32_t nPages = info.TotalPages;
    std::printf("%s: %d page(s)\n", inputPath.c_str(), static_cast<int>(nPages));

    Look lastLook;
    int32_t nLastBits = 0;
    bool bWidened = false;
    for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
        OwnedBitmap page;
        if (!LoadPage(codec, redirects, inputPath, nPage, page)) return 1;
        const Look look = LookOf(page.bitmap);
        std::printf("page %d: %dx%d, %d bits, delay %u, %d pixels inside the region\n",
                    static_cast<int>(nPage), static_cast<int>(page.bitmap.Width),
                    static_cast<int>(page.bitmap.Height),
                    static_cast<int>(page.bitmap.BitsPerPixel),
                    static_cast<unsigned>(page.bitmap.Delay), static_cast<int>(look.nInside));
        if (nPage < nPages) continue;

        // The last page is saved as a file of its own, at its own depth where the codec
        // writes that depth (16-bit pages are written as 24 bits).
        bWidened = page.bitmap.BitsPerPixel == 16;
        nLastBits = bWidened ? 24 : page.bitmap.BitsPerPixel;
        lastLook = look;
        if (!SavePage(codec, redirects, copyPath, page.bitmap, nLastBits, false)) return 1;
    }

    OwnedBitmap copy;
    if (!LoadPage(codec, redirects, copyPath, 1, copy)) return 1;
    const Look copyLook = LookOf(copy.bitmap);
    std::printf("%s: %dx%d, %d bits, %d pixels inside the region\n", copyPath.c_str(),
                static_cast<int>(copy.bitmap.Width), static_cast<int>(copy.bitmap.Height),
                static_cast<int>(copy.bitmap.BitsPerPixel), static_cast<int>(copyLook.nInside));
    // A 16-bit page widened to 24 bits may round its channels otherwise than PixelColour does:
    // its colours are not compared.
    if (copy.bitmap.BitsPerPixel != nLastBits || copyLook.nInside != lastLook.nInside ||
        (!bWidened && copyLook.uHash != lastLook.uHash)) {
        std::fprintf(stderr, "the saved page does not show what the loaded page showed\n");
        return 1;
    }
    std::printf("the saved page matches\n");
    return 0;
}
