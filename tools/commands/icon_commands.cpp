// `info` and `extract` of a .cur or .ico file: a still cursor of one page.
#include "tools/commands/icon_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "codec/result_codes.h"
#include "tools/commands/json_report.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/images/png_io.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// The file's one page, or false with the error told; page numbers other than 1 are refused as
// any command refuses a page the file does not have.
bool LoadStill(const std::string& path, int32_t nPage, CursorAnimation& animation) {
    // The load comes before the page check, so a file that cannot be read is told as such whatever
    // page was asked for. Each failure prints its own error here, and the callers only return 1.
    std::string error;
    if (!LoadIconFile(path, animation, error, AnimationSizes::Every)) {
        std::cerr << "anitool: " << error << "\n";
        return false;
    }
    if (nPage != 1) {
        Fail(path, RESULT_PAGE_NOT_FOUND, NoSuchPage(nPage, 1));
        return false;
    }
    return true;
}

}  // namespace

// Judged by the file's first bytes, not its extension. The type is not asked for, since a cursor
// and an icon both count.
bool IsIconFile(const std::string& path) {
    return StartsAsIconResource(path);
}

// Nothing goes to standard output until LoadStill has succeeded, so a failed run leaves no half
// report there. The picture's sizes come from the loaded animation, while the kind comes from a
// second look at the file's start.
int RunIconInfo(const std::string& path, int32_t nPage, bool bJson) {
    CursorAnimation animation;
    if (!LoadStill(path, nPage, animation)) return 1;
    const AnimationPage& page = animation.pages.front();
    uint16_t uType = 0;
    // Type 2 is a cursor; any other outcome, a failed second read included, is told as an icon.
    const bool bCursor = StartsAsIconResource(path, &uType) && uType == 2;
    if (bJson) {
        nlohmann::ordered_json images = nlohmann::ordered_json::array();
        // The page's own image leads the list and the other sizes follow, so a file of 32 and 48
        // pixels gives two entries here, while the text form below counts only one "other size".
        images.push_back({{"Width", page.image.width}, {"Height", page.image.height}});
        for (const AnimationPage& other : page.otherSizes) {
            images.push_back({{"Width", other.image.width}, {"Height", other.image.height}});
        }
        // Exit code 0 with no lines gives a head with ok true, error null and empty notes. The
        // keys set below follow the head in this order, because ordered_json keeps insertion
        // order.
        nlohmann::ordered_json report = ReportHead("info", path, 0, {}, {});
        report["kind"] = bCursor ? "cur" : "ico";
        // The hotspot fields are present for an icon too, so a reader must look at "cursor" before
        // using them. The text form leaves the hotspot out for an icon instead.
        report["pages"] = nlohmann::ordered_json::array({{{"page", 1},
                                                          {"Width", page.image.width},
                                                          {"Height", page.image.height},
                                                          {"cursor", bCursor},
                                                          {"HotspotX", page.nHotspotX},
                                                          {"HotspotY", page.nHotspotY},
                                                          {"images", images}}});
        // A still cursor: one step that a player does not advance.
        report["steps"] =
            nlohmann::ordered_json::array({{{"step", 1}, {"page", 1}, {"jiffies", 0}, {"ms", 0}}});
        std::cout << report.dump(2) << "\n";
        return 0;
    }
    std::cout << path << ": " << (bCursor ? "cursor file (.cur)" : "icon file (.ico)")
              << ", 1 page, a still picture\n"
              << "  page 1: " << page.image.width << " x " << page.image.height;
    if (bCursor) std::cout << ", hotspot " << page.nHotspotX << "," << page.nHotspotY;
    if (!page.otherSizes.empty()) {
        std::cout << " (and " << page.otherSizes.size()
                  << (page.otherSizes.size() == 1 ? " other size:" : " other sizes:");
        for (const AnimationPage& other : page.otherSizes) {
            std::cout << " " << other.image.width << " x " << other.image.height;
        }
        std::cout << ")";
    }
    std::cout << "\n";
    return 0;
}

// Writes the page's own image alone; the other sizes that LoadStill gathers are not written.
// Success is told only after WritePng has returned true, and its JSON is a small object of its
// own, without ReportHead's fields.
int RunIconExtract(const std::string& path, int32_t nPage, const std::string& out, bool bJson) {
    CursorAnimation animation;
    if (!LoadStill(path, nPage, animation)) return 1;
    // Refers into the animation, which must therefore outlive the write and the report.
    const RgbaImage& image = animation.pages.front().image;
    std::string error;
    if (!WritePng(out, image, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (bJson) {
        std::cout << nlohmann::ordered_json{{"result", RESULT_SUCCESS},
                                            {"resultName", "RESULT_SUCCESS"},
                                            {"page", 1},
                                            {"Width", image.width},
                                            {"Height", image.height}}
                         .dump(2)
                  << "\n";
    } else {
        std::cout << "wrote " << out << " (page 1, " << image.width << " x " << image.height
                  << ")\n";
    }
    return 0;
}

}  // namespace anitool
