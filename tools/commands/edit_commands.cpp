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
#include "format/display_time.h"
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

namespace {

bool ReadPicture(const std::string& path, Frame& frame, bool bHeaderOnly) {
    frame.path = path;
    std::string error;
    bool bTooLarge = false;
    const int32_t nMaxSide = MaxSide();
    if (!ReadPng(path, frame.image, error, nMaxSide, bTooLarge, bHeaderOnly)) {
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
    return true;
}

}  // namespace

bool ReadFrameSize(const std::string& path, Frame& frame) {
    return ReadPicture(path, frame, true);
}

bool ReadFrame(const std::string& path, int32_t nBits, Frame& frame, bool bWarn) {
    if (!ReadPicture(path, frame, false)) return false;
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

// One call of the codec's save. uFlags and the option record select the save mode. With
// pMemory the file is one of that file system (a page made on its own, to be copied).
int32_t SaveFrame(const std::string& file, const Frame& frame, uint32_t uFlags, int32_t nPage,
                  uint32_t uOptionFlags, const PageExtras& extras,
                  MemoryRedirects* pMemory = nullptr) {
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
    if (pMemory) return SavePageImage(*pMemory, file.c_str(), frame.image, save);
    return SavePageImage(file.c_str(), frame.image, save);
}

// The page count of an existing ANI file to be edited; reports and returns false when the file
// cannot be read as one.
bool PagesOfEditable(const std::string& file, int32_t& nTotalPages) {
    std::string error;
    bool bOpened = false;
    if (!CountPages(file, nTotalPages, error, &bOpened)) {
        // A file the map refuses is told by its finding, as every edit tells it.
        if (!bOpened || !ReportRefusal(file)) {
            std::cerr << "anitool: " << (bOpened ? "cannot edit " : "") << error << "\n";
        }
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
// From the file's map: no page list of the tool's own beside it.
void NeighbourExtras(const FileMap& map, int32_t nNeighbour, const Frame& frame,
                     const PageOptions& options, PageExtras& extras) {
    // The time of the page's first step, else the default; the hotspot of its first image.
    uint32_t uJiffies = map.anih.iDispRate;
    for (const MapStep& step : map.steps) {
        if (step.nPage == nNeighbour) {
            uJiffies = step.uJiffies;
            break;
        }
    }
    extras.uJiffies = options.jiffies ? *options.jiffies : uJiffies;
    std::pair<int32_t, int32_t> spot{0, 0};
    if (options.hotspot) {
        spot = *options.hotspot;
    } else if (nNeighbour >= 1 && size_t(nNeighbour) <= map.pages.size() &&
               int64_t{nNeighbour} <= map.anih.nFrames &&
               map.pages[size_t(nNeighbour) - 1].bWhole) {
        const MapPage& page = map.pages[size_t(nNeighbour) - 1];
        const MapImage first = page.images.empty() ? MapImage{} : page.images[0];
        spot = InsideFrame(frame, first.uHotspotX, first.uHotspotY);
    }
    extras.nHotspotX = spot.first;
    extras.nHotspotY = spot.second;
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

// Saves the image of png as a page of file, in an edit session: the page is saved by the codec
// as a one-page file in memory and the session's copy of the file is written once, with the
// page's chunk copied into it and the counts and step tables made as the classic save makes
// them. The page count, the new page's time and hotspot are taken inside the session from the
// file it holds, since another edit may have changed it since it was first read. Reports
// either way; 0 when committed.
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
    const EditReport report = RewriteFileSafely(
        file,
        [&](LayoutChanges& changes, MemoryRedirects& memory, const FileMap& map) -> int32_t {
            std::string ignored;
            CountPages(file, nTotalPages, ignored);
            if (save.nPage == 0) {
                nPage = nTotalPages + 1;
            } else if (!CheckPage(file, nPage, nTotalPages + nAdded, nTotalPages)) {
                bReported = true;
                return RESULT_PAGE_NOT_FOUND;
            }
            // A page after the last goes behind every frame of the list: behind frames nFrames
            // does not count it would be one of them, never shown (the rewrite refuses it too).
            const int64_t nCounted = map.anih.nFrames;
            if (!bReplace && nPage > nCounted && int64_t(map.pages.size()) != nCounted) {
                Fail(file, RESULT_BAD_FORMAT,
                     "the frame list holds " + std::to_string(map.pages.size()) +
                         " frames, nFrames counts " + std::to_string(nCounted) +
                         ": a page added after page " + std::to_string(nCounted) +
                         " would stand behind frames never shown; insert it with --page 1 to " +
                         std::to_string(nCounted) +
                         ", or make the file again (`anitool extract "
                         "--all`, `anitool create`); the file is unchanged");
                bReported = true;
                return RESULT_BAD_FORMAT;
            }
            // A replaced page lends its own hotspot; a new one takes the time and hotspot of the
            // page before it, at page 1 those of the old first page.
            const int32_t nNeighbour = bReplace ? nPage : std::max(nPage - 1, 1);
            NeighbourExtras(map, nNeighbour, frame, options, extras);
            if (bReplace) extras.uJiffies = 0;  // a replacement touches no step, so keeps its times
            const int32_t nSaved = SaveFrame("page", frame, 0, 1, 0, extras, &memory);
            if (nSaved != RESULT_SUCCESS) return nSaved;
            changes.pPageRedirects = &memory;
            changes.pageSource =
                memory.Open("page", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
            if (changes.pageSource == nullptr) return RESULT_OPEN_FAILED;
            changes.pageEdit =
                bReplace ? LayoutChanges::PageEdit::Replace : LayoutChanges::PageEdit::Insert;
            changes.nEditPage = save.nPage == 0 ? 0 : nPage;
            // The added step's time as the classic save takes it from the page's delay.
            const uint32_t uDelay = extras.uJiffies * 16;
            changes.uAddedJiffies = uDelay > 0 ? DelayToJiffies(uDelay) : 0;
            return RESULT_SUCCESS;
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
    // The page count is only for the message; the rewrite judges the file and the page as the
    // codec's deletion does, and writes the copy once without the page.
    int32_t nTotalPages = 0;
    bool bReported = false;
    const EditReport report = RewriteFileSafely(
        file,
        [&](LayoutChanges& changes, MemoryRedirects&, const FileMap&) {
            std::string ignored;
            CountPages(file, nTotalPages, ignored);
            changes.pageEdit = LayoutChanges::PageEdit::Delete;
            changes.nEditPage = nPage;
            return RESULT_SUCCESS;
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
