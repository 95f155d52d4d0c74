// A cursor animation saved as a new ANI file, page by page, then its steps.
#include "tools/cursors/animation_saver.h"

#include <iostream>

#include "codec/codec.h"
#include "host/edit_session.h"
#include "host/file_stream.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_save.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// Saves PAGE as page nPage (from 1) of the work file: a new file for the first, appended after.
int32_t SavePage(const char* pszWork, const AnimationPage& page, int32_t nPage, uint32_t uJiffies) {
    PageSave save;
    save.nBits = 32;
    save.uFlags = nPage == 1 ? 0 : SAVE_FLAG_APPEND;
    save.nPage = nPage;
    save.uOptionFlags = SAVE_OPTION_PAGE_DELAY;
    save.nHotspotX = page.nHotspotX;
    save.nHotspotY = page.nHotspotY;
    save.uJiffies = uJiffies;
    return SavePageImage(pszWork, page.image, save);
}

// Whether the steps show every page once, in order: the file's own order, no table needed.
bool PlaysInPageOrder(const CursorAnimation& animation) {
    if (animation.steps.size() != animation.pages.size()) return false;
    for (size_t i = 0; i < animation.steps.size(); ++i) {
        if (animation.steps[i].nPage != int32_t(i)) return false;
    }
    return true;
}

int32_t SaveSteps(const char* pszWork, const CursorAnimation& animation,
                  const std::vector<uint32_t>& pageJiffies) {
    std::vector<int32_t> entries;
    for (const AnimationStep& step : animation.steps) entries.push_back(step.nPage);
    FileRedirects redirects;
    SEQUENCEDISPATCH sequence;
    sequence.pRedirects = &redirects;
    sequence.pszFile = pszWork;
    sequence.pSequence = entries.data();
    sequence.nEntries = int32_t(entries.size());
    Codec codec;
    int32_t nResult = codec.fltSetSequence(&sequence);
    // The table gives each step its page's time; the steps that differ get their own.
    for (size_t i = 0; i < animation.steps.size() && nResult == RESULT_SUCCESS; ++i) {
        const AnimationStep& step = animation.steps[i];
        if (step.uJiffies == pageJiffies[size_t(step.nPage)]) continue;
        STEPRATEDISPATCH rate;
        rate.pRedirects = &redirects;
        rate.pszFile = pszWork;
        rate.nStep = int32_t(i) + 1;
        rate.uJiffies = step.uJiffies;
        nResult = codec.fltSetStepRate(&rate);
    }
    return nResult;
}

}  // namespace

int SaveAnimationAsAni(const std::string& path, const CursorAnimation& animation) {
    // Each page's time is that of its first step (a page no step shows keeps the codec's).
    std::vector<uint32_t> pageJiffies(animation.pages.size(), 0);
    std::vector<bool> bShown(animation.pages.size(), false);
    for (const AnimationStep& step : animation.steps) {
        if (!bShown[size_t(step.nPage)]) pageJiffies[size_t(step.nPage)] = step.uJiffies;
        bShown[size_t(step.nPage)] = true;
    }
    bool bReported = false;
    const EditReport report = CreateFileSafely(path, [&](const char* pszWork) -> int32_t {
        for (size_t i = 0; i < animation.pages.size(); ++i) {
            const int32_t nResult =
                SavePage(pszWork, animation.pages[i], int32_t(i) + 1, pageJiffies[i]);
            if (nResult != RESULT_SUCCESS) return nResult;
        }
        // An append whose open failed would have made a new one-page file instead.
        int32_t nPages = 0;
        std::string ignored;
        if (!CountPages(pszWork, nPages, ignored) || size_t(nPages) != animation.pages.size()) {
            std::cerr << "anitool: " << path << ": the saved file does not have the "
                      << animation.pages.size() << " pages it should; nothing written\n";
            bReported = true;
            return RESULT_FAILURE;
        }
        return PlaysInPageOrder(animation) ? RESULT_SUCCESS
                                           : SaveSteps(pszWork, animation, pageJiffies);
    });
    return FinishCreate(path, report, [&](int32_t nResult) {
        if (bReported) return;
        Fail(path, nResult,
             nResult == RESULT_OPEN_FAILED ? OpenFailureReason(path, true) : SaveMeaning(nResult));
    });
}

}  // namespace anitool
