// `anitool create`, `append`, `insert`, `replace` and `delete`: the codec's save and page
// deletion on files named on the command line.
#include "tools/commands/edit_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <unordered_set>

#include "codec/codec.h"
#include "host/color_quantizer.h"
#include "host/edit_session.h"
#include "host/file_stream.h"
#include "tools/commands/json_report.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/layout_edit.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_save.h"
#include "tools/files/file_access.h"
#include "tools/images/png_io.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

int32_t MaxSide() {
    return (SaveOptionFlags() & SAVE_OPTION_MODERN_FRAMES) ? 256 : 255;
}

namespace {

// The colour of the RGBA pixel at byte i, as 0xRRGGBB.
uint32_t RgbAt(const std::vector<uint8_t>& rgba, size_t i) {
    return (uint32_t(rgba[i]) << 16) | (uint32_t(rgba[i + 1]) << 8) | rgba[i + 2];
}

// Alpha other than 0 and 255, which only a 32-bit frame keeps.
bool HasSoftAlpha(const std::vector<uint8_t>& rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 0 && rgba[i] != 255) return true;
    }
    return false;
}

}  // namespace

bool ReadFrame(const std::string& path, int32_t nBits, Frame& frame, bool bWarn) {
    frame.path = path;
    std::string error;
    bool bTooLarge = false;
    const int32_t nMaxSide = MaxSide();
    if (!ReadPng(path, frame.image, error, nMaxSide, bTooLarge)) {
        if (bTooLarge) {
            const bool bWide = frame.image.width > nMaxSide;
            const std::string side = std::to_string(nMaxSide);
            Fail(path, RESULT_IMAGE_TOO_LARGE,
                 "image is " + std::to_string(bWide ? frame.image.width : frame.image.height) +
                     " pixels " + (bWide ? "wide" : "high") + "; frames are at most " + side +
                     " x " + side);
        } else {
            std::cerr << "anitool: " << error << "\n";
        }
        return false;
    }
    FitDepth(frame, nBits, bWarn);
    return true;
}

void FitDepth(Frame& frame, int32_t nBits, bool bWarn) {
    const std::string& path = frame.path;
    std::vector<uint8_t>& pixels = frame.image.pixels;
    const bool bSoftAlpha = HasSoftAlpha(pixels);
    if (nBits == 32 || (nBits == 0 && SmallestDepth(pixels) == 32)) {
        frame.nBits = 32;
        return;
    }
    if (bSoftAlpha && bWarn) {
        Warn("soft-alpha", true,
             path + " has soft alpha; below 32 bits per pixel each pixel is either shown or not");
    }
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i + 3] < 128) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = pixels[i + 3] = 0;
        } else {
            pixels[i + 3] = 255;
        }
    }
    const int32_t nExact = SmallestDepth(pixels);
    frame.nBits = nBits != 0 ? nBits : nExact;
    if (nBits != 0 && nBits < 24 && CountColours(pixels, 1u << nBits) > (1u << nBits)) {
        if (bWarn) {
            Warn("colours-reduced", true,
                 path + " has colours that " + std::to_string(nBits) +
                     (nBits == 1 ? " bit" : " bits") +
                     " per pixel do not hold exactly; they are reduced to fit, transparent pixels "
                     "kept black");
        }
        QuantizeKeepingBlack(pixels, nBits);
    }
}

namespace {

// What a save writes besides the image: the page's display time and hotspot.
struct PageExtras {
    uint32_t uJiffies = 0;  ///< 0: the codec's classic value
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
};

// A hotspot the file had for another image, moved inside this one.
std::pair<int32_t, int32_t> InsideFrame(const Frame& frame, int32_t x, int32_t y) {
    return {std::min(x, frame.image.width - 1), std::min(y, frame.image.height - 1)};
}

// One call of the codec's save. uFlags and the option record select the save mode.
int32_t SaveFrame(const std::string& file, const Frame& frame, uint32_t uFlags, int32_t nPage,
                  uint32_t uOptionFlags, const PageExtras& extras) {
    PageSave save;
    save.nBits = frame.nBits;
    save.uFlags = uFlags;
    save.nPage = nPage;
    save.uOptionFlags = uOptionFlags;
    save.nHotspotX = extras.nHotspotX;
    save.nHotspotY = extras.nHotspotY;
    if (extras.uJiffies > 0) {
        save.uOptionFlags |= SAVE_OPTION_PAGE_DELAY;
        save.uJiffies = extras.uJiffies;
    }
    return SavePageImage(file.c_str(), frame.image, save);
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

}  // namespace

void FailSave(const std::string& file, int32_t nResult) {
    Fail(file, nResult,
         nResult == RESULT_OPEN_FAILED ? OpenFailureReason(file, true) : SaveMeaning(nResult));
}

void Done(const std::string& file, const std::string& what) {
    int32_t nTotalPages = 0;
    std::string ignored;
    std::cout << file << ": " << what;
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && CountPages(file, nTotalPages, ignored)) {
        std::cout << "; the file has " << nTotalPages << (nTotalPages == 1 ? " page" : " pages");
    }
    std::cout << "\n";
}

namespace {

std::string Depth(const Frame& frame) {
    return std::to_string(frame.nBits) + (frame.nBits == 1 ? " bit" : " bits") + " per pixel";
}

std::string Describe(const Frame& frame, const PageExtras& extras, bool bTime = true) {
    std::string text = Depth(frame);
    if (bTime) {
        text += ", " + std::to_string(JiffiesToMs(extras.uJiffies)) + " ms (" +
                std::to_string(extras.uJiffies) + (extras.uJiffies == 1 ? " jiffy)" : " jiffies)");
    }
    return text + ", hotspot " + std::to_string(extras.nHotspotX) + "," +
           std::to_string(extras.nHotspotY);
}

// The page's time and hotspot: the options', else those of page nNeighbour of the file (its
// first step's time, the hotspot of its first image, moved inside the new frame). False, and
// reported, when the file's structure cannot be read.
bool NeighbourExtras(const std::string& file, int32_t nNeighbour, const Frame& frame,
                     const PageOptions& options, PageExtras& extras) {
    AniStructure structure;
    std::string error;
    if (!ReadStructure(file, structure, error)) {
        std::cerr << "anitool: " << error << "\n";
        return false;
    }
    extras.uJiffies = options.jiffies ? *options.jiffies : PageJiffies(structure, nNeighbour);
    std::pair<int32_t, int32_t> spot{0, 0};
    if (options.hotspot) {
        spot = *options.hotspot;
    } else if (nNeighbour >= 1 && size_t(nNeighbour) <= structure.pages.size()) {
        const PageEntry& page = structure.pages[size_t(nNeighbour) - 1];
        spot = InsideFrame(frame, page.uHotspotX, page.uHotspotY);
    }
    extras.nHotspotX = spot.first;
    extras.nHotspotY = spot.second;
    return true;
}

}  // namespace

bool RefuseSameFile(const std::string& out, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (NamesSameFile(out, input)) {
            std::cerr << "anitool: " << out << ": is also an input (" << input
                      << "); choose another output\n";
            return true;
        }
    }
    return false;
}

size_t CountColours(const std::vector<uint8_t>& rgba, size_t uEnough) {
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size() && colours.size() <= uEnough; i += 4) {
        colours.insert(RgbAt(rgba, i));
    }
    return colours.size();
}

int32_t SmallestDepth(const std::vector<uint8_t>& rgba) {
    if ((SaveOptionFlags() & SAVE_OPTION_MODERN_FRAMES) && HasSoftAlpha(rgba)) return 32;
    std::unordered_set<uint32_t> colours;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        colours.insert(RgbAt(rgba, i));
        if (colours.size() > 256) return 24;
    }
    bool bBlackAndWhite = true;
    for (const uint32_t rgb : colours) bBlackAndWhite &= rgb == 0 || rgb == 0xFFFFFF;
    if (bBlackAndWhite) return 1;
    if (colours.size() <= 16) return 4;
    return 8;
}

void QuantizeKeepingBlack(std::vector<uint8_t>& rgba, int32_t nBits) {
    if (nBits >= 24) return;
    // The opaque colours share all entries but one, which is black.
    std::vector<uint32_t> opaque;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] != 0) {
            opaque.push_back(RgbAt(rgba, i));
        }
    }
    std::sort(opaque.begin(), opaque.end());
    std::vector<ColorCount> colours;
    for (size_t i = 0; i < opaque.size();) {
        size_t j = i;
        while (j < opaque.size() && opaque[j] == opaque[i]) ++j;
        colours.push_back({opaque[i], uint32_t(j - i)});
        i = j;
    }
    std::vector<RgbQuad> palette = MedianCutPalette(colours, (1 << nBits) - 1);
    palette.push_back(RgbQuad{0, 0, 0, 0});
    const NearestEntry nearest(palette.data(), int32_t(palette.size()));
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) continue;  // transparent: black already
        const RgbQuad& entry = palette[size_t(nearest.Find(RgbAt(rgba, i)))];
        rgba[i] = entry.rgbRed;
        rgba[i + 1] = entry.rgbGreen;
        rgba[i + 2] = entry.rgbBlue;
    }
}

namespace {

// How a page save edits a file: the page it writes and the codec's option for it.
struct PageSave {
    const char* pszDone;    ///< what the report says was done: "appended", ...
    int32_t nPage;          ///< the page written; 0: a new page after the last
    uint32_t uOptionFlags;  ///< SAVE_OPTION_INSERT_PAGE, SAVE_OPTION_REPLACE_PAGE or 0
};

// Saves the image of png as a page of file, in an edit session: the codec edits a copy of the
// file, which replaces the file only when the codec succeeded. The page count is taken again
// from the copy, since another edit may have changed the file since it was first read; the new
// page's time and hotspot come from the copy too. Reports either way; 0 when committed.
int SavePage(const std::string& file, const std::string& png, const PageOptions& options,
             const PageSave& save) {
    const bool bReplace = (save.uOptionFlags & SAVE_OPTION_REPLACE_PAGE) != 0;
    const int32_t nAdded = bReplace ? 0 : 1;
    int32_t nTotalPages = 0;
    Frame frame;
    if (RefuseSameFile(file, {png}) || !PagesOfEditable(file, nTotalPages) ||
        (save.nPage != 0 && !CheckPage(file, save.nPage, nTotalPages + nAdded, nTotalPages)) ||
        !ReadFrame(png, options.nBits, frame)) {
        return 1;
    }
    int32_t nPage = save.nPage;
    PageExtras extras;
    bool bReported = false;
    const EditReport report = EditAnyLayout(
        file,
        [&](const char* pszWork) {
            std::string ignored;
            CountPages(pszWork, nTotalPages, ignored);
            if (save.nPage == 0) {
                nPage = nTotalPages + 1;
            } else if (!CheckPage(file, nPage, nTotalPages + nAdded, nTotalPages)) {
                bReported = true;
                return RESULT_PAGE_NOT_FOUND;
            }
            // A replaced page lends its own hotspot; a new one takes the time and hotspot of the
            // page before it, at page 1 those of the old first page.
            const int32_t nNeighbour = bReplace ? nPage : std::max(nPage - 1, 1);
            if (!NeighbourExtras(pszWork, nNeighbour, frame, options, extras)) {
                bReported = true;
                return RESULT_BAD_FORMAT;
            }
            if (bReplace) extras.uJiffies = 0;  // a replacement touches no step, so keeps its times
            const uint32_t uFlags = save.nPage == 0 ? SAVE_FLAG_APPEND : 0;
            const int32_t nResult =
                SaveFrame(pszWork, frame, uFlags, nPage, save.uOptionFlags, extras);
            return CheckPagesAfter(file, pszWork, nResult, nTotalPages + nAdded, bReported);
        },
        bReported);
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) FailSave(file, nResult);
    };
    if (FinishEdit(file, report, onFailure) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " " + save.pszDone + " (" +
                   Describe(frame, extras, !bReplace) + ")");
    return 0;
}

}  // namespace

int RunAppend(const std::string& file, const std::string& png, const PageOptions& options) {
    return SavePage(file, png, options, {"appended", 0, 0});
}

int RunInsert(const std::string& file, const std::string& png, int32_t nPage,
              const PageOptions& options) {
    return SavePage(file, png, options, {"inserted", nPage, SAVE_OPTION_INSERT_PAGE});
}

int RunReplace(const std::string& file, const std::string& png, int32_t nPage,
               const PageOptions& options) {
    return SavePage(file, png, options, {"replaced", nPage, SAVE_OPTION_REPLACE_PAGE});
}

int RunDelete(const std::string& file, int32_t nPage) {
    // The page count is only for the message; the codec itself judges the file and the page.
    int32_t nTotalPages = 0;
    bool bReported = false;
    const EditReport report = EditAnyLayout(
        file,
        [&](const char* pszWork) {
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
        },
        bReported);
    const auto onFailure = [&](int32_t nResult) {
        if (bReported) return;
        Fail(file, nResult,
             nResult == RESULT_OPEN_FAILED ? EditOpenFailureReason(file)
                                           : DeleteMeaning(nResult, nPage, nTotalPages));
    };
    if (FinishEdit(file, report, onFailure) != 0) return 1;
    Done(file, "page " + std::to_string(nPage) + " deleted");
    return 0;
}

}  // namespace anitool
