// `anitool set`: display times, hotspots, the sequence and the default display time of an
// existing file, changed in place through the codec's edits.
#include "tools/commands/set_command.h"

#include <iostream>

#include "codec/codec.h"
#include "host/edit_session.h"
#include "host/file_stream.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/layout_edit.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

std::string Time(uint32_t uJiffies) {
    return std::to_string(JiffiesToMs(uJiffies)) + " ms (" + std::to_string(uJiffies) +
           (uJiffies == 1 ? " jiffy)" : " jiffies)");
}

// Runs one of the codec's edits on the copy pszWork; its result, a refusal reported under the
// name the user gave.
template <typename Record>
int32_t Edit(const std::string& file, const char* pszWork, Record& record,
             int32_t (Codec::*pfnEdit)(Object*)) {
    FileRedirects redirects;
    record.pRedirects = &redirects;
    record.pszFile = pszWork;
    Codec codec;
    const int32_t nResult = (codec.*pfnEdit)(&record);
    if (nResult != RESULT_SUCCESS) Fail(file, nResult, SetMeaning(nResult));
    return nResult;
}

// Checks every value against the file before anything changes: pages, sequence entries and the
// hotspot against each image of each page it goes to.
bool Judge(const std::string& file, const SetOptions& options, const AniStructure& structure,
           int32_t nTotalPages) {
    if (options.page && (*options.page < 1 || *options.page > nTotalPages)) {
        Fail(file, RESULT_PAGE_NOT_FOUND, NoSuchPage(*options.page, nTotalPages));
        return false;
    }
    // Steps count after a new sequence, when one is given.
    const size_t uSteps = options.sequence ? options.sequence->size() : structure.steps.size();
    if (options.steps) {
        for (const int32_t nStep : *options.steps) {
            if (nStep < 1 || size_t(nStep) > uSteps) {
                Fail(file, RESULT_STEP_NOT_FOUND,
                     "step " + std::to_string(nStep) + " does not exist: the file has " +
                         std::to_string(uSteps) + (uSteps == 1 ? " step" : " steps"));
                return false;
            }
        }
    }
    if (options.sequence) {
        for (const int32_t nPage : *options.sequence) {
            if (nPage < 1 || nPage > nTotalPages) {
                Fail(file, RESULT_PAGE_NOT_FOUND, "--sequence: " + NoSuchPage(nPage, nTotalPages));
                return false;
            }
        }
    }
    if (options.hotspot) {
        for (size_t k = 0; k < structure.pages.size(); ++k) {
            if (options.page && size_t(*options.page) != k + 1) continue;
            for (const ImageEntry& image : structure.pages[k].images) {
                if (!image.bKnown) continue;
                if (options.hotspot->first < 0 || options.hotspot->second < 0 ||
                    options.hotspot->first >= image.nWidth ||
                    options.hotspot->second >= image.nHeight) {
                    Fail(file, RESULT_BAD_HOTSPOT,
                         "page " + std::to_string(k + 1) + ": " +
                             HotspotOutside(options.hotspot->first, options.hotspot->second,
                                            image.nWidth, image.nHeight));
                    return false;
                }
            }
        }
    }
    return true;
}

// "1-3,7" for steps named from 1.
std::string StepList(const std::vector<int32_t>& steps) {
    std::string text;
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        while (j + 1 < steps.size() && steps[j + 1] == steps[j] + 1) ++j;
        text += (text.empty() ? "" : ",") + std::to_string(steps[i]);
        if (j > i) text += "-" + std::to_string(steps[j]);
        i = j + 1;
    }
    return text;
}

// What a change of display times did, in one line.
std::string StepsDone(const SetOptions& options, bool bNoneShown) {
    const std::string which = options.steps
                                  ? std::string(options.steps->size() == 1 ? "step " : "steps ") +
                                        StepList(*options.steps)
                              : options.page ? "page " + std::to_string(*options.page) + "'s steps"
                                             : std::string("every step");
    return which + " shown for " + Time(*options.jiffies) +
           (options.page && !options.steps && bNoneShown ? " (no step shows the page)" : "");
}

// The changes but a sequence, as one rewrite of the file (see LayoutChanges).
int SetInOnePass(const std::string& file, const SetOptions& options,
                 const AniStructure& structure) {
    LayoutChanges changes;
    std::vector<std::string> done;
    if (options.jiffies) {
        size_t uShown = 0;
        if (options.steps) {
            // Steps named from 1; the rewrite refuses one the file does not have.
            for (const int32_t nStep : *options.steps) {
                changes.stepJiffies.emplace_back(nStep - 1, *options.jiffies);
                ++uShown;
            }
        } else {
            for (size_t i = 0; i < structure.steps.size(); ++i) {
                if (options.page && structure.steps[i].nPage != *options.page) continue;
                changes.stepJiffies.emplace_back(int32_t(i), *options.jiffies);
                ++uShown;
            }
        }
        done.push_back(StepsDone(options, uShown == 0));
    }
    if (options.hotspot) {
        changes.bHotspot = true;
        changes.nHotspotPage = options.page ? *options.page : 0;
        changes.uHotspotX = static_cast<uint16_t>(options.hotspot->first);
        changes.uHotspotY = static_cast<uint16_t>(options.hotspot->second);
        done.push_back(
            "hotspot " + std::to_string(options.hotspot->first) + "," +
            std::to_string(options.hotspot->second) + " on " +
            (options.page ? "page " + std::to_string(*options.page) : std::string("every page")));
    }
    if (options.defaultJiffies) {
        changes.bDefaultRate = true;
        changes.uDefaultRate = *options.defaultJiffies;
        done.push_back("default display time " + Time(*options.defaultJiffies));
    }
    bool bReported = false;
    const EditReport report = RewriteFileSafely(file, changes, bReported);
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) Fail(file, nResult, SetMeaning(nResult));
    };
    if (FinishEdit(file, report, onFailure) != 0) return 1;
    for (const std::string& line : done) std::cout << file << ": " << line << "\n";
    return 0;
}

}  // namespace

int RunSet(const std::string& file, const SetOptions& options) {
    int32_t nTotalPages = 0;
    std::string error;
    if (!CountPages(file, nTotalPages, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    AniStructure structure;
    if (!ReadStructure(file, structure, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    if (!options.jiffies && !options.hotspot && !options.sequence && !options.defaultJiffies) {
        std::cerr << "anitool: set: nothing to change (give --delay, --jiffies, --hotspot, "
                     "--sequence or --default-delay)\n";
        return 2;
    }
    if (!Judge(file, options, structure, nTotalPages)) return 1;

    // Without a new sequence every change is one streaming copy of the file, written once with
    // the changes on its way; what was done is said once it is in place.
    if (!options.sequence) return SetInOnePass(file, options, structure);

    // Every change is made on one copy of the file, which replaces it only when all succeeded;
    // what was done is said once it is in place.
    std::vector<std::string> done;
    bool bReported = false;  // the edit and the layout's refusal report themselves
    const EditReport report = EditAnyLayout(
        file,
        [&](const char* pszWork) -> int32_t {
            done.clear();
            // The sequence first, so that display times given with it apply to its steps.
            if (options.sequence) {
                std::vector<int32_t> entries;
                for (const int32_t nPage : *options.sequence) entries.push_back(nPage - 1);
                SEQUENCEDISPATCH record;
                record.pSequence = entries.data();
                record.nEntries = static_cast<int32_t>(entries.size());
                const int32_t nResult = Edit(file, pszWork, record, &Codec::fltSetSequence);
                if (nResult != RESULT_SUCCESS) return nResult;
                done.push_back("sequence set to " + std::to_string(entries.size()) +
                               (entries.size() == 1 ? " step" : " steps"));
            }
            AniStructure work;
            std::string error;
            if (!ReadStructure(pszWork, work, error)) {
                std::cerr << "anitool: " << file << ": " << error << "\n";
                return RESULT_BAD_FORMAT;
            }
            if (options.jiffies) {
                // Every step, or each step that shows the page.
                std::vector<int32_t> steps;
                if (options.steps) {
                    steps = *options.steps;
                } else if (!options.page) {
                    steps.push_back(0);
                } else {
                    for (size_t i = 0; i < work.steps.size(); ++i) {
                        if (work.steps[i].nPage == *options.page) steps.push_back(int32_t(i + 1));
                    }
                }
                for (const int32_t nStep : steps) {
                    STEPRATEDISPATCH record;
                    record.nStep = nStep;
                    record.uJiffies = *options.jiffies;
                    const int32_t nResult = Edit(file, pszWork, record, &Codec::fltSetStepRate);
                    if (nResult != RESULT_SUCCESS) return nResult;
                }
                done.push_back(StepsDone(options, steps.empty()));
            }
            if (options.hotspot) {
                for (int32_t nPage = 1; nPage <= work.nFrames; ++nPage) {
                    if (options.page && nPage != *options.page) continue;
                    HOTSPOTDISPATCH record;
                    record.nPage = nPage;
                    record.HotspotX = options.hotspot->first;
                    record.HotspotY = options.hotspot->second;
                    const int32_t nResult = Edit(file, pszWork, record, &Codec::fltSetHotspot);
                    if (nResult != RESULT_SUCCESS) return nResult;
                }
                done.push_back("hotspot " + std::to_string(options.hotspot->first) + "," +
                               std::to_string(options.hotspot->second) + " on " +
                               (options.page ? "page " + std::to_string(*options.page)
                                             : std::string("every page")));
            }
            if (options.defaultJiffies) {
                DEFAULTRATEDISPATCH record;
                record.uJiffies = *options.defaultJiffies;
                const int32_t nResult = Edit(file, pszWork, record, &Codec::fltSetDefaultRate);
                if (nResult != RESULT_SUCCESS) return nResult;
                done.push_back("default display time " + Time(*options.defaultJiffies));
            }
            return RESULT_SUCCESS;
        },
        bReported);
    // The edit and the layout's refusal report their own failures.
    if (FinishEdit(file, report, [](int32_t) {}) != 0) return 1;
    for (const std::string& line : done) std::cout << file << ": " << line << "\n";
    return 0;
}

}  // namespace anitool
