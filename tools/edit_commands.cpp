// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#include "tools/edit_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <unordered_set>

#include "codec/codec.h"
#include "host/edit_session.h"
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

// A save that succeeded must have left the page count that its edit gives: a save whose open of
// the existing file failed takes the file to be missing and writes a new one-page file instead.
// Such a copy is not committed; reports and gives RESULT_FAILURE.
int32_t CheckPagesAfter(const std::string& file, const char* pszWork, int32_t nResult,
                        int32_t nWanted, bool& bReported) {
    if (nResult != RESULT_SUCCESS) return nResult;
    int32_t nPages = 0;
    std::string ignored;
    if (CountPages(pszWork, nPages, ignored) && nPages == nWanted) return RESULT_SUCCESS;
    std::cerr << "anitool: " << file << ": the edit did not leave the " << nWanted
              << " pages it should; the file is unchanged\n";
    bReported = true;
    return RESULT_FAILURE;
}

// Reports a failed save under the name the user gave; the file written is a copy of it.
void FailSave(const std::string& file, int32_t nResult) {
    Fail(file, nResult,
         nResult == RESULT_OPEN_FAILED ? DescribeOpenFailure(file, true) : SaveMeaning(nResult));
}

// Reports how an edit session that did not commit ended; onEditFailure reports the edit's own
// failure. 0 when the session committed.
int Finish(const std::string& file, const EditReport& report,
           const std::function<void(int32_t)>& onEditFailure) {
    switch (report.status) {
        case EditStatus::Committed:
            return 0;
        case EditStatus::EditFailed:
            onEditFailure(report.nResult);
            return 1;
        case EditStatus::OpenFailed:
            Fail(file, RESULT_OPEN_FAILED, DescribeOpenFailure(file, true));
            return 1;
        default:
            std::cerr << "anitool: " << file << ": " << DescribeEditStatus(report) << "\n";
            return 1;
    }
}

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
    // The file is made as a new file beside OUT that replaces OUT only once it is whole and on
    // disk: a create that fails or is killed leaves an existing OUT as it was.
    const EditReport report = CreateFileSafely(out, [&frames](const char* pszWork) {
        // The first image makes a new one-page file, the others are appended.
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint32_t uFlags = i == 0 ? 0 : SAVE_FLAG_APPEND;
            const int32_t nResult = SaveFrame(pszWork, frames[i], uFlags, int32_t(i) + 1, 0);
            if (nResult != RESULT_SUCCESS) return nResult;
        }
        return RESULT_SUCCESS;
    });
    if (report.status == EditStatus::CopyFailed) {
        std::cerr << "anitool: " << DescribeOpenFailure(out, true)
                  << (report.nError == ENOENT ? ""
                                              : std::string(": ") + std::strerror(report.nError))
                  << "\n";
        return 1;
    }
    if (Finish(out, report, [&out](int32_t nResult) { FailSave(out, nResult); }) != 0) return 1;
    std::string depths;
    for (const Frame& frame : frames) {
        if (depths.find(Depth(frame)) == std::string::npos) {
            depths += (depths.empty() ? "" : ", ") + Depth(frame);
        }
    }
    Done(out, "created (" + depths + ")");
    return 0;
}

// The edits below run in an edit session: the codec edits a copy of the file, which replaces
// the file only when the codec succeeded. The page count is taken again from the copy, since
// another edit may have changed the file since it was first read.

int RunAppend(const std::string& file, const std::string& png, int32_t nBits) {
    int32_t nTotalPages = 0;
    Frame frame;
    if (!PagesOfEditable(file, nTotalPages) || !ReadFrame(png, nBits, frame)) return 1;
    bool bReported = false;
    const EditReport report = EditFileSafely(file, [&](const char* pszWork) {
        std::string ignored;
        CountPages(pszWork, nTotalPages, ignored);
        const int32_t nResult = SaveFrame(pszWork, frame, SAVE_FLAG_APPEND, nTotalPages + 1, 0);
        return CheckPagesAfter(file, pszWork, nResult, nTotalPages + 1, bReported);
    });
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) FailSave(file, nResult);
    };
    if (Finish(file, report, onFailure) != 0) return 1;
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
    bool bReported = false;
    const EditReport report = EditFileSafely(file, [&](const char* pszWork) {
        std::string ignored;
        CountPages(pszWork, nTotalPages, ignored);
        if (!CheckPage(file, nPage, nTotalPages + 1, nTotalPages)) {
            bReported = true;
            return RESULT_PAGE_NOT_FOUND;
        }
        const int32_t nResult = SaveFrame(pszWork, frame, 0, nPage, SAVE_OPTION_INSERT_PAGE);
        return CheckPagesAfter(file, pszWork, nResult, nTotalPages + 1, bReported);
    });
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) FailSave(file, nResult);
    };
    if (Finish(file, report, onFailure) != 0) return 1;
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
    bool bReported = false;
    const EditReport report = EditFileSafely(file, [&](const char* pszWork) {
        std::string ignored;
        CountPages(pszWork, nTotalPages, ignored);
        if (!CheckPage(file, nPage, nTotalPages, nTotalPages)) {
            bReported = true;
            return RESULT_PAGE_NOT_FOUND;
        }
        const int32_t nResult = SaveFrame(pszWork, frame, 0, nPage, SAVE_OPTION_REPLACE_PAGE);
        return CheckPagesAfter(file, pszWork, nResult, nTotalPages, bReported);
    });
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) FailSave(file, nResult);
    };
    if (Finish(file, report, onFailure) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " replaced (" + Depth(frame) + ")");
    return 0;
}

int RunDelete(const std::string& file, int32_t nPage) {
    // The page count is only for the message; the codec itself judges the file and the page.
    int32_t nTotalPages = 0;
    const EditReport report = EditFileSafely(file, [&](const char* pszWork) {
        std::string ignored;
        CountPages(pszWork, nTotalPages, ignored);
        FileRedirects redirects;
        SAVEFILEOPTION option;
        option.PageNumber = nPage;
        DELETEPAGEDISPATCH dispatch;
        dispatch.pRedirects = &redirects;
        dispatch.pszFile = pszWork;
        dispatch.nPage = nPage;
        dispatch.pSaveFileOption = &option;
        Codec codec;
        return codec.fltDeletePage(&dispatch);
    });
    const auto onFailure = [&](int32_t nResult) {
        Fail(file, nResult,
             nResult == RESULT_OPEN_FAILED ? DescribeOpenFailure(file, true)
                                           : DeleteMeaning(nResult, nPage, nTotalPages));
    };
    if (Finish(file, report, onFailure) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " deleted");
    return 0;
}

}  // namespace anitool
