// A whole animation written in one pass; each page is encoded in memory, where its save's many
// small writes cost no system calls.
#include "tools/cursors/animation_writer.h"

#include <string>

#include "codec/layout_rewrite.h"
#include "codec/result_codes.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"
#include "tools/cursors/codec_options.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

int32_t WriteAnimation(const char* pszWork, size_t uPages,
                       const std::function<const WrittenPage&(size_t)>& page,
                       const WrittenSteps& steps) {
    if (uPages == 0 || uPages > INT32_MAX) return RESULT_FAILURE;
    FileRedirects redirects;
    const FileHandle target =
        redirects.Open(pszWork, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, OPEN_SHARE_READ);
    if (target == nullptr) return RESULT_OPEN_FAILED;
    AnimationWriter writer;
    int32_t nResult = RESULT_SUCCESS;
    for (size_t k = 0; k < uPages && nResult == RESULT_SUCCESS; ++k) {
        const WrittenPage& written = page(k);
        PageSave save = written.save;
        save.uFlags = 0;  // a new one-page file each time
        save.nPage = 1;
        if (k < steps.pageJiffies.size()) {
            save.uOptionFlags |= SAVE_OPTION_PAGE_DELAY;
            save.uJiffies = steps.pageJiffies[k];
        }
        // The page's file lives in memory only while its chunk is copied.
        MemoryRedirects memory;
        nResult = SavePageImage(memory, "page", *written.pImage, save);
        if (nResult != RESULT_SUCCESS) break;
        const FileHandle source =
            memory.Open("page", OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
        if (source == nullptr) {
            nResult = RESULT_OPEN_FAILED;
            break;
        }
        FileMap map;
        nResult = fltMapFile(&memory, source, LoadOptionFlags(), map);
        if (nResult == RESULT_SUCCESS && map.pages.size() != 1) nResult = RESULT_FAILURE;
        if (nResult == RESULT_SUCCESS && k == 0) {
            // The header's fields are those the save gives a file of the first page.
            std::vector<uint32_t> rate;
            std::vector<int32_t> seq;
            const bool bSeq = !steps.steps.empty();
            if (bSeq) {
                for (const auto& step : steps.steps) {
                    seq.push_back(step.first);
                    rate.push_back(step.second);
                }
            } else {
                for (size_t i = 0; i < uPages; ++i) {
                    rate.push_back(i < steps.pageJiffies.size() ? steps.pageJiffies[i]
                                                                : map.anih.iDispRate);
                }
            }
            const bool bRate = map.rate.bPresent || bSeq;
            nResult = writer.Begin(&redirects, target, map.anih, int32_t(uPages),
                                   bRate ? &rate : nullptr, bSeq ? &seq : nullptr);
        }
        if (nResult == RESULT_SUCCESS) nResult = writer.AddPage(&memory, source, map, 1);
        memory.Close(source);
    }
    if (nResult == RESULT_SUCCESS) nResult = writer.Finish();
    redirects.Close(target);
    return nResult;
}

}  // namespace anitool
