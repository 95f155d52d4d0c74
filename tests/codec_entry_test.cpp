// The Codec class: records reach the operations unchanged and results come back unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "codec/codec.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "tests/support/ani_builder.h"
#include "tests/support/load_harness.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

// The dispatch record points at other members of the same object, so an InfoCall must stay where
// it was built: a copy's dispatch would still point into the original.
struct InfoCall {
    MemoryRedirects redirects;
    FILEINFO info;
    LOADFILEOPTION option;
    INFODISPATCH dispatch;
    explicit InfoCall(const std::vector<uint8_t>& bytes) {
        redirects.files[anitest::kAniName] = bytes;
        dispatch.pRedirects = &redirects;
        // The query gets an open handle rather than a name, so the file has to be in the map
        // before this line.
        dispatch.fd = redirects.OpenDirect(anitest::kAniName);
        dispatch.pInfo = &info;
        dispatch.pLoadFileOption = &option;
    }
};

TEST(CodecEntry, InfoRecordReachesTheQuery) {
    const std::vector<uint8_t> good = anitest::MakeAni(2, 6, 5, 8).Build();
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    Codec codec;
    InfoCall ok(good);
    EXPECT_EQ(codec.fltInfo(&ok.dispatch), RESULT_SUCCESS);
    EXPECT_EQ(ok.info.TotalPages, 2);
    EXPECT_EQ(ok.info.Width, 6);
    InfoCall refused(bad);
    EXPECT_EQ(codec.fltInfo(&refused.dispatch), RESULT_BAD_FORMAT);
    // A second instance, and the first used again, answer the same.
    InfoCall again(good);
    // Each query has its own InfoCall, so no FILEINFO filled earlier can make an answer look
    // right.
    EXPECT_EQ(Codec().fltInfo(&again.dispatch), RESULT_SUCCESS);
    EXPECT_EQ(again.info.Height, 5);
    InfoCall third(good);
    EXPECT_EQ(codec.fltInfo(&third.dispatch), RESULT_SUCCESS);
}

// The row callback's own results pass through the entry point unchanged.
TEST(CodecEntry, LoadPassesTheCallbackResultThrough) {
    for (int32_t nHostResult : {1, 0, 42, -1000}) {
        SCOPED_TRACE(nHostResult);
        MemoryRedirects redirects;
        redirects.files[anitest::kAniName] = anitest::MakeAni(1, 4, 3, 4).Build();
        BitmapHandle bitmap;
        anitest::PrepareTarget(bitmap, 4, 3, 4);
        anitest::LoadRecorder recorder;
        // Four pixels at 4 bits take 2 bytes, padded to a row of 4.
        recorder.uStride = 4;
        recorder.nStopAtRow = 0;
        recorder.nStopResult = nHostResult;
        FILEINFO info;
        // The same record goes into the dispatch below; DeliverRow passes it to the callback,
        // where the recorder can tell it from another.
        recorder.pExpectedInfo = &info;
        LOADFILEOPTION option;
        LOADDISPATCH dispatch;
        dispatch.pRedirects = &redirects;
        dispatch.pszFile = anitest::kAniName;
        dispatch.pBitmap = &bitmap;
        dispatch.pFileInfo = &info;
        dispatch.pLoadFileOption = &option;
        dispatch.pfnCallback = &anitest::RecordRow;
        dispatch.pUserData = &recorder;
        EXPECT_EQ(Codec().fltLoad(&dispatch), nHostResult);
        EXPECT_FALSE(recorder.bWrongInfo);
        // A result of 1 lets the load go on through all 3 rows; 0, 42 and -1000 end it after row
        // 0, so one row is recorded.
        EXPECT_EQ(recorder.rows.size(), nHostResult == 1 ? 3u : 1u);
    }
}

TEST(CodecEntry, NullOrRecordOfAnotherTypeIsRefused) {
    MemoryRedirects redirects;
    redirects.files[anitest::kAniName] = anitest::MakeAni(1, 4, 3, 4).Build();
    LOADDISPATCH load;
    load.pRedirects = &redirects;
    load.pszFile = anitest::kAniName;
    INFODISPATCH info;
    info.pRedirects = &redirects;
    Codec codec;
    EXPECT_EQ(codec.fltInfo(nullptr), RESULT_FAILURE);
    EXPECT_EQ(codec.fltLoad(nullptr), RESULT_FAILURE);
    // Each entry point gets a real record of the wrong type, so a check for null alone would not
    // pass.
    EXPECT_EQ(codec.fltInfo(&load), RESULT_FAILURE);
    EXPECT_EQ(codec.fltLoad(&info), RESULT_FAILURE);
    EXPECT_EQ(codec.fltSave(&load), RESULT_FAILURE);
    EXPECT_EQ(codec.fltDeletePage(&info), RESULT_FAILURE);
    // A record of the right type without its parts is refused before any stream call.
    EXPECT_EQ(codec.fltInfo(&info), RESULT_FAILURE);
    // The load record has redirects and the name of a good file but no bitmap, file info or
    // callback, so the refusal cannot come from the file.
    EXPECT_EQ(codec.fltLoad(&load), RESULT_FAILURE);
    // Both records share these redirects, so this covers each call above: a refusal that had first
    // opened or read the file would show here.
    EXPECT_TRUE(redirects.calls.empty());
}

}  // namespace
