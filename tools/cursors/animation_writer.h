// A whole animation written in one pass: each page encoded by the codec's save as a file of its
// own (one page, so each save costs that page alone), its chunk copied from there into the new
// file behind headers and tables written once. The cost grows with the pages, not their square.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cursors/page_save.h"
#include "tools/images/png_io.h"

namespace anitool {

// One page to write: the picture and how its save makes it (nBits, hotspot; nPage, uFlags and
// the time are set here).
struct WrittenPage {
    const RgbaImage* pImage = nullptr;
    PageSave save;
};

// What the file plays: one time per page (its only step) and no seq table, or steps of their
// own (page from 0, jiffies) with a seq table.
struct WrittenSteps {
    std::vector<uint32_t> pageJiffies;  ///< each page's time (its save's), one per page
    std::vector<std::pair<int32_t, uint32_t>> steps;  ///< with a seq table; empty: none
    std::optional<uint32_t> dispRate;  ///< the header's default time; none: the save's
};

// The INFO list of a title (INAM) and an author (IART), as one LIST chunk of even length; empty
// when both are. False for texts too large for any cursor's list.
bool InfoList(const std::string& title, const std::string& author, std::vector<uint8_t>& list);

// Writes the animation of uPages pages (page(k) gives page k, from 0, and may build it then)
// to the existing file pszWork (emptied first), with the INFO list pInfo (from InfoList) before
// its header when given and not empty. The codec's result.
int32_t WriteAnimation(const char* pszWork, size_t uPages,
                       const std::function<const WrittenPage&(size_t)>& page,
                       const WrittenSteps& steps, const std::vector<uint8_t>* pInfo = nullptr);

}  // namespace anitool
