// A cursor as a player sees it, loaded through the codec page by page.
#include "tools/cursors/cursor_animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "tools/cursors/ani_structure.h"
#include "tools/cursors/icon_resource.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"
#include "tools/files/file_access.h"

namespace anitool {

namespace {

// The icon chunk of PAGE as bytes, when it lies in the file and is not larger than a cursor
// resource may be; empty otherwise.
std::vector<uint8_t> PageResource(const std::string& path, const PageEntry& page) {
    std::vector<uint8_t> bytes;
    if (page.uResourceSize == 0 || page.uResourceSize > kMaxResourceBytes) return bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(page.uResourceSize);
    if (!in.seekg(std::streamoff(page.uResourceOffset)) ||
        !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        bytes.clear();
    }
    return bytes;
}

}  // namespace

uint32_t StepMs(const AnimationStep& step) {
    return JiffiesToMs(step.uJiffies);
}

// What the file starts with: RIFF for an ANI file, a reserved 0 and type 1 or 2 for an icon
// resource. Anything else is judged by the codec as an ANI file (which says why it is not one).
bool StartsAsIconResource(const std::string& path, uint16_t* pType) {
    // Opened so as never to wait on a FIFO: what is not a regular file is left to the codec's
    // open, which refuses it with the reason.
    uint64_t uSize = 0;
    std::string ignored;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(OpenInputFile(path, uSize, ignored),
                                                     std::fclose);
    unsigned char head[4] = {0, 0, 0, 0};
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
    if (head[0] != 0 || head[1] != 0 || (head[2] != 1 && head[2] != 2) || head[3] != 0) {
        return false;
    }
    if (pType != nullptr) *pType = head[2];
    return true;
}

bool LoadAnimation(const std::string& path, CursorAnimation& animation, std::string& error,
                   AnimationSizes sizes, uint64_t uMaxPageBytes) {
    animation = CursorAnimation{};
    if (StartsAsIconResource(path)) return LoadIconFile(path, animation, error, sizes);

    int32_t nTotalPages = 0;
    const std::unique_ptr<PageSession> session = OpenSession(path);
    if (!CountPages(path, nTotalPages, error, nullptr, session.get())) return false;
    if (session) session->Index(nTotalPages);
    uint64_t uPageBytes = 0;
    for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
        PageLoad page = LoadPage(path, nPage, session.get());
        if (!page.bLoaded) {
            error = path + ": page " + std::to_string(nPage) + ": " + page.failure;
            return false;
        }
        uPageBytes += page.rgba.pixels.size();
        if (uPageBytes > uMaxPageBytes) {
            error = path + ": its pages take more than " + std::to_string(uMaxPageBytes >> 20) +
                    " MiB as pictures, the most this command holds (at page " +
                    std::to_string(nPage) + " of " + std::to_string(nTotalPages) + ")";
            return false;
        }
        AnimationPage out;
        out.image = std::move(page.rgba);
        // The codec's hotspot is that of the image it loaded; kept inside the picture, as a
        // player clamps it.
        out.nHotspotX = std::clamp<int32_t>(page.info.HotspotX, 0, out.image.width - 1);
        out.nHotspotY = std::clamp<int32_t>(page.info.HotspotY, 0, out.image.height - 1);
        animation.pages.push_back(std::move(out));
    }

    AniStructure structure;
    const Nimbrel::Kernel::Codecs::FileMap* pMap = session ? session->Map() : nullptr;
    if (pMap != nullptr ? !FromMap(*pMap, structure, path, error)
                        : !ReadStructure(path, structure, error)) {
        error = path + ": " + error;
        return false;
    }
    // The codec loads each page's first image; the others are cut from the page's icon chunk,
    // which the structure found in the same order.
    if (sizes == AnimationSizes::Every) {
        const size_t nKnown = std::min(animation.pages.size(), structure.pages.size());
        uint64_t uBudget = kOtherSizesBudget;
        for (size_t i = 0; i < nKnown; ++i) {
            if (structure.pages[i].images.size() < 2) continue;
            const std::vector<uint8_t> resource = PageResource(path, structure.pages[i]);
            AnimationPage& page = animation.pages[i];
            page.otherSizes = ResourceOtherSizes(resource, LargestSide(page), uBudget);
        }
    }
    animation.title = structure.title;
    animation.author = structure.author;
    if (structure.bStepsKnown) {
        for (const Step& step : structure.steps) {
            if (step.nPage < 1 || step.nPage > nTotalPages) continue;
            animation.steps.push_back({step.nPage - 1, step.uJiffies});
        }
    }
    // Tables that do not give the steps: every page once, in order, at its own time.
    if (animation.steps.empty()) {
        for (int32_t nPage = 1; nPage <= nTotalPages; ++nPage) {
            animation.steps.push_back({nPage - 1, PageJiffies(structure, nPage)});
        }
    }
    if (animation.steps.empty()) {
        error = path + ": the file has no page to show";
        return false;
    }
    return true;
}

}  // namespace anitool
