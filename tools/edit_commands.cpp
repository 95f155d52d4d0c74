// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#include "tools/edit_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_set>

#include "codec/codec.h"
#include "host/file_stream.h"
#include "host/rgba_export.h"
#include "host/row_conversion.h"
#include "tools/file_access.h"
#include "tools/messages.h"
#include "tools/page_loader.h"
#include "tools/png_io.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// The largest frame the codec saves.
constexpr int32_t kMaxSide = 255;

struct Frame {
    std::string path;
    RgbaImage image;
    int32_t nBits = 0;
};

void Fail(const std::string& subject, int32_t nResult, const std::string& meaning) {
    std::cerr << "anitool: " << subject << ": " << ResultLabel(nResult) << ": " << meaning << "\n";
}

// Reads a PNG for saving and picks its depth. Pixels with alpha below 128 lie outside the
// region; their colour is made black because a cursor's transparent pixels are drawn by XOR-ing
// their colour onto the screen, so only black ones are truly see-through.
bool ReadFrame(const std::string& path, int32_t nBits, Frame& frame) {
    frame.path = path;
    std::string error;
    bool bTooLarge = false;
    if (!ReadPng(path, frame.image, error, kMaxSide, bTooLarge)) {
        if (bTooLarge) {
            const bool bWide = frame.image.width > kMaxSide;
            Fail(path, RESULT_IMAGE_TOO_LARGE,
                 "image is " + std::to_string(bWide ? frame.image.width : frame.image.height) +
                     " pixels " + (bWide ? "wide" : "high") + "; frames are at most 255 x 255");
        } else {
            std::cerr << "anitool: " << error << "\n";
        }
        return false;
    }
    std::vector<uint8_t>& pixels = frame.image.pixels;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i + 3] < 128) pixels[i] = pixels[i + 1] = pixels[i + 2] = pixels[i + 3] = 0;
    }
    const int32_t nExact = SmallestDepth(pixels);
    frame.nBits = nBits != 0 ? nBits : nExact;
    if (nBits != 0 && nBits < nExact) {
        std::cerr << "anitool: note: " << path << " has more than " << (1 << nBits)
                  << " colours; they are reduced to fit " << nBits << " bits per pixel\n";
    }
    return true;
}

// One call of the codec's save. uFlags and the option record select the save mode.
int32_t SaveFrame(const std::string& file, const Frame& frame, uint32_t uFlags, int32_t nPage,
                  uint32_t uOptionFlags) {
    BitmapHandle bitmap;
    if (!RgbaToBitmap(frame.image.pixels.data(), frame.image.width, frame.image.height, bitmap)) {
        return RESULT_NO_MEMORY;
    }
    FileRedirects redirects;
    SAVEFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uOptionFlags;
    SAVEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = file.c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.nBits = frame.nBits;
    dispatch.uFlags = uFlags;
    dispatch.pSaveFileOption = &option;
    dispatch.SaveFileInit = ReferenceSaveFileInit;
    dispatch.SaveFileGetRows = ReferenceSaveFileGetRows;
    dispatch.SaveFileClean = ReferenceSaveFileClean;
    Codec codec;
    return codec.fltSave(&dispatch);
}

// The page count of an existing ANI file to be edited; reports and returns false when the file
// cannot be read as one.
bool PagesOfEditable(const std::string& file, int32_t& nTotalPages) {
    std::string error;
    bool bOpened = false;
    if (!CountPages(file, nTotalPages, error, &bOpened)) {
        std::cerr << "anitool: " << (bOpened ? "cannot edit " : "") << error << "\n";
        return false;
    }
    return true;
}

bool CheckPage(const std::string& file, int32_t nPage, int32_t nLast, int32_t nTotalPages) {
    if (nPage >= 1 && nPage <= nLast) return true;
    std::string meaning = NoSuchPage(nPage, nTotalPages);
    if (nLast > nTotalPages) meaning += " (insert takes 1 to " + std::to_string(nLast) + ")";
    Fail(file, RESULT_PAGE_NOT_FOUND, meaning);
    return false;
}

// Saves and reports a failure under the name the user gave (display), which differs from the
// file written while create works on a temporary file.
int SaveOrFail(const std::string& file, const Frame& frame, uint32_t uFlags, int32_t nPage,
               uint32_t uOptionFlags, const std::string& display = std::string()) {
    const std::string& subject = display.empty() ? file : display;
    const int32_t nResult = SaveFrame(file, frame, uFlags, nPage, uOptionFlags);
    if (nResult != RESULT_SUCCESS) {
        Fail(subject, nResult,
             nResult == RESULT_OPEN_FAILED ? DescribeOpenFailure(subject, true)
                                           : SaveMeaning(nResult));
        return 1;
    }
    return 0;
}

// A new, empty file beside `target`, removed when the owner goes unless it was renamed over the
// target.
class TempBeside {
  public:
    explicit TempBeside(const std::string& target) {
        std::string name = target + ".anitool-XXXXXX";
        const int descriptor = ::mkstemp(name.data());
        if (descriptor < 0) return;
        // mkstemp makes the file private; give it the mode a newly created file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
        ::close(descriptor);
        path_ = name;
    }
    ~TempBeside() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    const std::string& path() const { return path_; }
    bool RenameTo(const std::string& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

  private:
    std::string path_;
};

// One line on what an edit did, with the page count it left.
void Done(const std::string& file, const std::string& what) {
    int32_t nTotalPages = 0;
    std::string ignored;
    std::cout << file << ": " << what;
    if (CountPages(file, nTotalPages, ignored)) {
        std::cout << "; the file has " << nTotalPages << (nTotalPages == 1 ? " page" : " pages");
    }
    std::cout << "\n";
}

std::string Depth(const Frame& frame) {
    return std::to_string(frame.nBits) + (frame.nBits == 1 ? " bit" : " bits") + " per pixel";
}

}  // namespace

int32_t SmallestDepth(const std::vector<uint8_t>& rgba) {
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        colours.insert((uint32_t(rgba[i]) << 16) | (uint32_t(rgba[i + 1]) << 8) | rgba[i + 2]);
        if (colours.size() > 256) return 24;
    }
    if (colours.size() <= 2) return 1;
    if (colours.size() <= 16) return 4;
    return 8;
}

int RunCreate(const std::string& out, const std::vector<std::string>& pngs, int32_t nBits) {
    // Every image is read and checked before the file is touched.
    std::vector<Frame> frames(pngs.size());
    for (size_t i = 0; i < pngs.size(); ++i) {
        if (!ReadFrame(pngs[i], nBits, frames[i])) return 1;
    }
    // The file is made under a temporary name beside OUT and renamed over it at the end, so that
    // a create that fails leaves an existing OUT as it was and no half-made file behind.
    TempBeside temp(out);
    if (temp.path().empty()) {
        std::cerr << "anitool: " << DescribeOpenFailure(out, true) << "\n";
        return 1;
    }
    // The first image makes a new one-page file, the others are appended.
    for (size_t i = 0; i < frames.size(); ++i) {
        const uint32_t uFlags = i == 0 ? 0 : SAVE_FLAG_APPEND;
        if (SaveOrFail(temp.path(), frames[i], uFlags, int32_t(i) + 1, 0, out) != 0) return 1;
    }
    if (!temp.RenameTo(out)) {
        std::cerr << "anitool: cannot create " << out << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::string depths;
    for (const Frame& frame : frames) {
        if (depths.find(Depth(frame)) == std::string::npos) {
            depths += (depths.empty() ? "" : ", ") + Depth(frame);
        }
    }
    Done(out, "created (" + depths + ")");
    return 0;
}

int RunAppend(const std::string& file, const std::string& png, int32_t nBits) {
    int32_t nTotalPages = 0;
    Frame frame;
    if (!PagesOfEditable(file, nTotalPages) || !ReadFrame(png, nBits, frame)) return 1;
    if (SaveOrFail(file, frame, SAVE_FLAG_APPEND, nTotalPages + 1, 0) != 0) return 1;
    Done(file, "page " + std::to_string(nTotalPages + 1) + " appended (" + Depth(frame) + ")");
    return 0;
}

int RunInsert(const std::string& file, const std::string& png, int32_t nPage, int32_t nBits) {
    int32_t nTotalPages = 0;
    Frame frame;
    if (!PagesOfEditable(file, nTotalPages) ||
        !CheckPage(file, nPage, nTotalPages + 1, nTotalPages) || !ReadFrame(png, nBits, frame)) {
        return 1;
    }
    if (SaveOrFail(file, frame, 0, nPage, SAVE_OPTION_INSERT_PAGE) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " inserted (" + Depth(frame) + ")");
    return 0;
}

int RunReplace(const std::string& file, const std::string& png, int32_t nPage, int32_t nBits) {
    int32_t nTotalPages = 0;
    Frame frame;
    if (!PagesOfEditable(file, nTotalPages) || !CheckPage(file, nPage, nTotalPages, nTotalPages) ||
        !ReadFrame(png, nBits, frame)) {
        return 1;
    }
    if (SaveOrFail(file, frame, 0, nPage, SAVE_OPTION_REPLACE_PAGE) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " replaced (" + Depth(frame) + ")");
    return 0;
}

int RunDelete(const std::string& file, int32_t nPage) {
    // The page count is only for the message; the codec itself judges the file and the page.
    int32_t nTotalPages = 0;
    std::string ignored;
    CountPages(file, nTotalPages, ignored);
    FileRedirects redirects;
    SAVEFILEOPTION option;
    option.PageNumber = nPage;
    DELETEPAGEDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = file.c_str();
    dispatch.nPage = nPage;
    dispatch.pSaveFileOption = &option;
    Codec codec;
    const int32_t nResult = codec.fltDeletePage(&dispatch);
    if (nResult != RESULT_SUCCESS) {
        Fail(file, nResult,
             nResult == RESULT_OPEN_FAILED ? DescribeOpenFailure(file, true)
                                           : DeleteMeaning(nResult, nPage, nTotalPages));
        return 1;
    }
    Done(file, "page " + std::to_string(nPage) + " deleted");
    return 0;
}

}  // namespace anitool
