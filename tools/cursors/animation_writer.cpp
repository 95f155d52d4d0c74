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

namespace {

void PutU32(std::vector<uint8_t>& bytes, uint32_t u) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(u >> (8 * i)));
}

void PutCode(std::vector<uint8_t>& bytes, const char (&code)[5]) {
    bytes.insert(bytes.end(), code, code + 4);
}

// One INFO text: its code, its length with the NUL, the text, the NUL and a pad to even.
void PutText(std::vector<uint8_t>& bytes, const char (&code)[5], const std::string& text) {
    if (text.empty()) return;
    PutCode(bytes, code);
    PutU32(bytes, uint32_t(text.size() + 1));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    if ((text.size() + 1) & 1) bytes.push_back(0);
}

}  // namespace

bool InfoList(const std::string& title, const std::string& author, std::vector<uint8_t>& list) {
    list.clear();
    if (title.empty() && author.empty()) return true;
    // The texts come from a manifest of bounded size; a list that big is no cursor's.
    if (title.size() > (1u << 20) || author.size() > (1u << 20)) return false;
    std::vector<uint8_t> texts;
    PutText(texts, "INAM", title);
    PutText(texts, "IART", author);
    PutCode(list, "LIST");
    PutU32(list, uint32_t(texts.size() + 4));
    PutCode(list, "INFO");
    list.insert(list.end(), texts.begin(), texts.end());
    return true;
}

int32_t WriteAnimation(const char* pszWork, size_t uPages,
                       const std::function<const WrittenPage&(size_t)>& page,
                       const WrittenSteps& steps, const std::vector<uint8_t>* pInfo) {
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
            MapHeader anih = map.anih;
            if (steps.dispRate) anih.iDispRate = *steps.dispRate;
            nResult =
                writer.Begin(&redirects, target, anih, int32_t(uPages), bRate ? &rate : nullptr,
                             bSeq ? &seq : nullptr, pInfo && !pInfo->empty() ? pInfo : nullptr);
        }
        if (nResult == RESULT_SUCCESS) nResult = writer.AddPage(&memory, source, map, 1);
        memory.Close(source);
    }
    if (nResult == RESULT_SUCCESS) nResult = writer.Finish();
    redirects.Close(target);
    return nResult;
}

}  // namespace anitool
