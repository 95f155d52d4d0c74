// `anitool set`: display times, hotspots, the sequence and the default display time of an
// existing file, changed in one streaming copy of it.
#include "tools/commands/set_command.h"

#include <iostream>

#include "codec/file_map.h"
#include "codec/result_codes.h"
#include "host/edit_session.h"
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

// Checks every value against the file before anything changes: pages, sequence entries and the
// hotspot against each image of each page it goes to.
bool Judge(const std::string& file, const SetOptions& options, const FileMap& map,
           int32_t nTotalPages) {
    if (options.page && (*options.page < 1 || *options.page > nTotalPages)) {
        Fail(file, RESULT_PAGE_NOT_FOUND, NoSuchPage(*options.page, nTotalPages));
        return false;
    }
    // Steps count after a new sequence, when one is given.
    const size_t uSteps = options.sequence ? options.sequence->size() : map.steps.size();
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
        // The pages that load, no more than nFrames.
        for (size_t k = 0; k < map.pages.size() && int64_t(k) < map.anih.nFrames; ++k) {
            if (!map.pages[k].bWhole) break;
            if (options.page && size_t(*options.page) != k + 1) continue;
            for (const MapImage& image : map.pages[k].images) {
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

// Every change as one rewrite of the file (see LayoutChanges), the steps from MAP. A new
// sequence comes first, so that display times given with it apply to its steps.
void ChooseChanges(const SetOptions& options, const FileMap& map, LayoutChanges& changes,
                   std::vector<std::string>& done) {
    // The page (from 1) each step shows once the changes are made.
    std::vector<int32_t> shown;
    for (const MapStep& step : map.steps) shown.push_back(step.nPage);
    if (options.sequence) {
        changes.bSequence = true;
        shown.clear();
        for (const int32_t nPage : *options.sequence) {
            changes.sequence.push_back(nPage - 1);
            shown.push_back(nPage);
        }
        done.push_back("sequence set to " + std::to_string(changes.sequence.size()) +
                       (changes.sequence.size() == 1 ? " step" : " steps"));
    }
    if (options.jiffies) {
        size_t uShown = 0;
        if (options.steps) {
            // Steps named from 1; the rewrite refuses one the file does not have.
            for (const int32_t nStep : *options.steps) {
                changes.stepJiffies.emplace_back(nStep - 1, *options.jiffies);
                ++uShown;
            }
        } else {
            for (size_t i = 0; i < shown.size(); ++i) {
                if (options.page && shown[i] != *options.page) continue;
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
}

// A file that does not read: the map's finding when it has one, else the reader's error.
int Unreadable(const std::string& file, const std::string& error) {
    if (!ReportRefusal(file)) std::cerr << "anitool: " << error << "\n";
    return 1;
}

}  // namespace

int RunSet(const std::string& file, const SetOptions& options) {
    int32_t nTotalPages = 0;
    std::string error;
    if (!CountPages(file, nTotalPages, error)) return Unreadable(file, error);
    if (!options.jiffies && !options.hotspot && !options.sequence && !options.defaultJiffies) {
        std::cerr << "anitool: set: nothing to change (give --delay, --jiffies, --hotspot, "
                     "--sequence or --default-delay)\n";
        return 2;
    }
    // Every change is one streaming copy of the file, judged and chosen from the map of the
    // file the session holds and written once with the changes on its way; what was done is
    // said once it is in place.
    std::vector<std::string> done;
    bool bReported = false;
    const EditReport report = RewriteFileSafely(
        file,
        [&](LayoutChanges& changes, MemoryRedirects&, const FileMap& map) -> int32_t {
            if (!Judge(file, options, map, nTotalPages)) {
                bReported = true;
                return RESULT_FAILURE;
            }
            done.clear();
            ChooseChanges(options, map, changes, done);
            return RESULT_SUCCESS;
        },
        bReported);
    const auto onFailure = [&](int32_t nResult) {
        if (!bReported) Fail(file, nResult, SetMeaning(nResult));
    };
    if (FinishEdit(file, report, onFailure) != 0) return 1;
    for (const std::string& line : done) std::cout << file << ": " << line << "\n";
    return 0;
}

}  // namespace anitool
