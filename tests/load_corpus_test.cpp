// Every file of the real-world corpus through the information query and the load of every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "host/bitmap_kernel.h"
#include "host/file_stream.h"
#include "host/rgba_export.h"
#include "host/row_sink.h"
#include "read/info_query.h"
#include "read/page_loading.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
namespace fs = std::filesystem;

// An absent directory or a failed iterator construction gives an empty list, not a failure. The
// extension match is case-sensitive, so a name ending in ".ANI" is passed over. Iteration order is
// unspecified, so the sort keeps runs in the same order.
std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    std::error_code error;
    if (!fs::is_directory(dir, error)) return files;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".ani") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The handle is opened and closed here, around the query; a failed open returns before fltInfo
// runs, leaving info as the caller passed it.
int32_t Query(FileRedirects& redirects, const std::string& path, int32_t nPage, FILEINFO& info) {
    const FileHandle fd =
        redirects.Open(path.c_str(), OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (fd == nullptr) return RESULT_OPEN_FOR_READ_FAILED;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = fd;
    dispatch.pInfo = &info;
    dispatch.pLoadFileOption = &option;
    const int32_t nResult = fltInfo(dispatch);
    redirects.Close(fd);
    return nResult;
}

// Unlike Query, this hands over the path and no open handle. The caller must have prepared bitmap
// for the page, and the FILEINFO filled on the way is dropped.
int32_t Load(FileRedirects& redirects, const std::string& path, int32_t nPage,
             BitmapHandle& bitmap) {
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    LOADDISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.pszFile = path.c_str();
    dispatch.pBitmap = &bitmap;
    dispatch.pFileInfo = &info;
    dispatch.pLoadFileOption = &option;
    dispatch.pfnCallback = &PutRowCallback;
    dispatch.uNominalBufSize = 4096;
    return fltLoad(dispatch);
}

bool IsLoadableDepth(int32_t nBits) {
    return nBits == 1 || nBits == 4 || nBits == 8 || nBits == 16 || nBits == 24;
}

// Pages of the depths the loader takes load; 32-bit pages and PNG images (whose header is not
// a 40-byte bitmap header, so the query answers 0) are refused as a bad format.
TEST(CorpusLoad, EveryPageQueriesAndLoads) {
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " ANI_SHARED_DIR "/corpus/real";
    FileRedirects redirects;
    int64_t nLoaded = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string path = file.string();
        FILEINFO first;
        const int32_t nFirst = Query(redirects, path, 1, first);
        ASSERT_NE(ResultName(nFirst), nullptr) << nFirst;
        // A result of RESULT_FAILURE still supplies a page count; after any other error only page
        // 1 is tried. The cap bounds the run: a header claiming 50000 pages costs 2000 rounds, and
        // a count of 0 skips the loop.
        const int32_t nPages = nFirst == RESULT_SUCCESS || nFirst == RESULT_FAILURE
                                   ? std::min(first.TotalPages, 2000)
                                   : 1;
        for (int32_t nPage = 1; nPage <= nPages; ++nPage) {
            SCOPED_TRACE(nPage);
            FILEINFO info;
            const int32_t nInfo = Query(redirects, path, nPage, info);
            ASSERT_NE(ResultName(nInfo), nullptr) << nInfo;
            BitmapHandle bitmap;
            const bool bDescribed = nInfo == RESULT_SUCCESS;
            if (bDescribed) {
                ASSERT_TRUE(
                    PrepareBitmapForPage(bitmap, info.Width, info.Height, info.BitsPerPixel))
                    << info.Width << " x " << info.Height << " x " << info.BitsPerPixel;
            } else {
                // Without a description there is no size to match, but the load still needs a
                // target, so any valid bitmap will do.
                ASSERT_TRUE(PrepareBitmapForPage(bitmap, 32, 32, 24));
            }
            // Counted after the bitmap is prepared, so its own storage is in the baseline and only
            // what the load leaves behind shows, on refused pages too.
            const int64_t live = N_LiveAllocations();
            const int32_t nLoad = Load(redirects, path, nPage, bitmap);
            EXPECT_EQ(N_LiveAllocations(), live);
            if (bDescribed && IsLoadableDepth(info.BitsPerPixel)) {
                ASSERT_EQ(nLoad, RESULT_SUCCESS);
                std::vector<uint8_t> rgba;
                EXPECT_TRUE(BitmapToRgba(bitmap, rgba));
                ++nLoaded;
            } else if (bDescribed || nInfo == RESULT_FAILURE) {
                EXPECT_EQ(nLoad, RESULT_BAD_FORMAT);
            } else {
                // When the query failed with another error, the load may end in any result that
                // has a name.
                EXPECT_NE(ResultName(nLoad), nullptr) << nLoad;
            }
        }
    }
    // Without this, a corpus whose pages were all refused would pass.
    EXPECT_GT(nLoaded, 0);
}

}  // namespace
