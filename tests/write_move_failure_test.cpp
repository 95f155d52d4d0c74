// A move of the file's tail that fails inside an edit: every editor that moves the tail hands the
// move's failure back, rather than writing table entries, a page head or fixed-up sizes over a
// tail that did not move and calling that a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/save_harness.h"
#include "write/page_deletion.h"
#include "write/page_placement.h"
#include "write/step_tables.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using Bytes = std::vector<uint8_t>;

constexpr const char* kName = "move.ani";

// The output bitmap and palette of a page being placed.
struct Page {
    BitmapHandle out;
    SAVEFILESTRUCT saveStruct;
    int32_t bits;

    Page(int32_t width, int32_t height, int32_t nBits) : bits(nBits) {
        out.Width = width;
        out.Height = height;
        out.BitsPerPixel = nBits;
        out.BytesPerLine = anitest::Stride(width, nBits);
        for (uint32_t i = 0; i < 256; ++i) saveStruct.aOutPalette[i] = anitest::FakePaletteEntry(i);
    }
};

using OnStream = std::function<int32_t(DUMMYDISPATCH&, FileHandle)>;

// An editor that works on a stream its caller opened.
int32_t OnOpenStream(MemoryRedirects& redirects, const OnStream& edit) {
    FileHandle fd = redirects.Open(kName, OPEN_MODE_OPEN, OPEN_ACCESS_READ_WRITE, 2);
    DUMMYDISPATCH dummy(&redirects);
    const int32_t result = edit(dummy, fd);
    redirects.Close(fd);
    return result;
}

struct EditCase {
    std::string name;
    Bytes bytes;
    std::function<int32_t(MemoryRedirects&)> run;
};

// Four pages of more than a block each, so that every move has whole blocks to carry.
anitest::AniFile LargePages(int32_t nFrames) {
    anitest::AniFile file = anitest::MakeAni(4, 32, 32, 4);
    file.seq = std::vector<int32_t>{0, 1, 2, 3};
    file.nFrames = nFrames;
    return file;
}

std::vector<EditCase> Edits() {
    const Bytes four = LargePages(4).Build();
    // The step-table rewrite has already counted the page that AddNewPage places.
    const Bytes counted = LargePages(5).Build();
    auto large = std::make_shared<Page>(40, 40, 4);  // a chunk of more than a block
    auto small = std::make_shared<Page>(8, 8, 1);
    return {
        {"step tables grow", four,
         [](MemoryRedirects& r) {
             return OnOpenStream(r, [](DUMMYDISPATCH& d, FileHandle fd) {
                 return ReWriteANIHeader(d, fd, true, 1);
             });
         }},
        {"step tables shrink", four,
         [](MemoryRedirects& r) {
             return OnOpenStream(r, [](DUMMYDISPATCH& d, FileHandle fd) {
                 return ReWriteANIHeader(d, fd, false, 1);
             });
         }},
        {"page inserted as page 1", counted,
         [large](MemoryRedirects& r) {
             return OnOpenStream(r, [large](DUMMYDISPATCH& d, FileHandle fd) {
                 return AddNewPage(d, fd, &large->out, large->bits, &large->saveStruct, 1, false);
             });
         }},
        {"page 1 replaced by a larger one", four,
         [large](MemoryRedirects& r) {
             return OnOpenStream(r, [large](DUMMYDISPATCH& d, FileHandle fd) {
                 return ReplacePage(d, fd, &large->out, large->bits, &large->saveStruct, 1);
             });
         }},
        {"page 1 replaced by a smaller one", four,
         [small](MemoryRedirects& r) {
             return OnOpenStream(r, [small](DUMMYDISPATCH& d, FileHandle fd) {
                 return ReplacePage(d, fd, &small->out, small->bits, &small->saveStruct, 1);
             });
         }},
        {"page 1 deleted", four,
         [](MemoryRedirects& r) {
             SAVEFILEOPTION option;
             DELETEPAGEDISPATCH dispatch;
             dispatch.pRedirects = &r;
             dispatch.pszFile = kName;
             dispatch.nPage = 1;
             dispatch.pSaveFileOption = &option;
             return fltDeletePage(dispatch);
         }},
    };
}

bool Hittable(const StreamCall& call, FaultKind kind) {
    switch (kind) {
        case FaultKind::FailedRead:
        case FaultKind::ShortRead:
            return call.op == StreamOp::Read;
        case FaultKind::ShortWrite:
            return call.op == StreamOp::Write;
        case FaultKind::FailedSeek:
            return call.op == StreamOp::Seek;
        default:
            return false;
    }
}

// Faults at the calls of the move, from its first whole block to its last: the edit ends with the
// fault's code. Only a fault that changes nothing (a short read that still delivers all there is,
// a short write of nothing) may leave a success, and then with the file of the run without it.
TEST(TailMoveFailure, EveryEditorReturnsTheFailureOfItsMove) {
    struct Fault {
        FaultKind kind;
        int32_t result;
    };
    for (const EditCase& c : Edits()) {
        MemoryRedirects clean;
        clean.files[kName] = c.bytes;
        ASSERT_EQ(c.run(clean), RESULT_SUCCESS) << c.name;
        // Blocks of the move are the only calls of 1024 bytes: records, tables and page heads of
        // these files are all smaller.
        size_t first = clean.calls.size();
        size_t last = 0;
        for (size_t i = 0; i < clean.calls.size(); ++i) {
            const StreamCall& call = clean.calls[i];
            if ((call.op == StreamOp::Read || call.op == StreamOp::Write) && call.nArg1 == 1024) {
                first = std::min(first, i);
                last = i;
            }
        }
        ASSERT_LT(first, last) << c.name << ": the move carries no whole blocks";

        for (const Fault& f : {Fault{FaultKind::FailedRead, RESULT_READ_FAILED},
                               Fault{FaultKind::ShortRead, RESULT_READ_FAILED},
                               Fault{FaultKind::ShortWrite, RESULT_WRITE_FAILED},
                               Fault{FaultKind::FailedSeek, RESULT_SEEK_FAILED}}) {
            int64_t k = 0;
            int64_t inMove = 0;
            for (size_t i = 0; i <= last; ++i) {
                const StreamCall& call = clean.calls[i];
                if (!Hittable(call, f.kind)) continue;
                ++k;
                if (i < first) continue;
                ++inMove;
                MemoryRedirects redirects;
                redirects.files[kName] = c.bytes;
                redirects.faultKind = f.kind;
                redirects.nFaultAt = k;
                const int32_t result = c.run(redirects);
                const std::string where = c.name + ", call " + std::to_string(i);
                const bool harmless =
                    (f.kind == FaultKind::ShortRead && call.nResult <= call.nArg1 / 2) ||
                    (f.kind == FaultKind::ShortWrite && call.nArg1 == 0);
                if (harmless) {
                    EXPECT_EQ(result, RESULT_SUCCESS) << where;
                    EXPECT_EQ(redirects.files[kName], clean.files[kName]) << where;
                } else {
                    EXPECT_EQ(result, f.result) << where;
                }
                EXPECT_EQ(redirects.nOpens, redirects.nCloses) << where;
            }
            EXPECT_GT(inMove, 0) << c.name;
        }
    }
}

}  // namespace
