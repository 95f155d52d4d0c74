// A cursor animation saved as a new ANI file in one pass: its pages, steps and tables.
#include "tools/cursors/animation_saver.h"

#include <iostream>

#include "codec/codec.h"
#include "host/edit_session.h"
#include "host/file_stream.h"
#include "tools/cursors/animation_writer.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_save.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// Whether the steps show every page once, in order: the file's own order, no table needed.
bool PlaysInPageOrder(const CursorAnimation& animation) {
    if (animation.steps.size() != animation.pages.size()) return false;
    for (size_t i = 0; i < animation.steps.size(); ++i) {
        if (animation.steps[i].nPage != int32_t(i)) return false;
    }
    return true;
}

}  // namespace

int SaveAnimationAsAni(const std::string& path, const CursorAnimation& animation,
                       const std::string& writeTo) {
    // Each page's time is that of its first step (a page no step shows keeps the codec's).
    std::vector<uint32_t> pageJiffies(animation.pages.size(), 0);
    std::vector<bool> bShown(animation.pages.size(), false);
    for (const AnimationStep& step : animation.steps) {
        if (!bShown[size_t(step.nPage)]) pageJiffies[size_t(step.nPage)] = step.uJiffies;
        bShown[size_t(step.nPage)] = true;
    }
    bool bReported = false;
    const EditReport report =
        CreateFileSafely(writeTo.empty() ? path : writeTo, [&](const char* pszWork) -> int32_t {
            // One pass: each page saved once on its own, the steps written with the headers.
            WrittenSteps steps;
            steps.pageJiffies = pageJiffies;
            if (!PlaysInPageOrder(animation)) {
                for (const AnimationStep& step : animation.steps) {
                    steps.steps.emplace_back(step.nPage, step.uJiffies);
                }
            }
            WrittenPage written;
            const int32_t nResult = WriteAnimation(
                pszWork, animation.pages.size(),
                [&](size_t k) -> const WrittenPage& {
                    const AnimationPage& page = animation.pages[k];
                    written.pImage = &page.image;
                    written.save.nBits = 32;
                    written.save.nHotspotX = page.nHotspotX;
                    written.save.nHotspotY = page.nHotspotY;
                    // Its further sizes, each with its own hotspot, in the same resource.
                    written.save.more.clear();
                    for (const AnimationPage& other : page.otherSizes) {
                        written.save.more.push_back(
                            {&other.image, 32, other.nHotspotX, other.nHotspotY});
                    }
                    return written;
                },
                steps);
            if (nResult != RESULT_SUCCESS) return nResult;
            int32_t nPages = 0;
            std::string ignored;
            if (!CountPages(pszWork, nPages, ignored) || size_t(nPages) != animation.pages.size()) {
                std::cerr << "anitool: " << path << ": the saved file does not have the "
                          << animation.pages.size() << " pages it should; nothing written\n";
                bReported = true;
                return RESULT_FAILURE;
            }
            return RESULT_SUCCESS;
        });
    return FinishCreate(path, report, [&](int32_t nResult) {
        if (bReported) return;
        Fail(path, nResult,
             nResult == RESULT_OPEN_FAILED ? OpenFailureReason(path, true) : SaveMeaning(nResult));
    });
}

}  // namespace anitool
