// Every stream call of every operation failed in turn: as a failed read, a short read, a short
// write and a failed seek, on files of one and of many pages, with and without an info list and
// the step tables. Each run must end with a code, close what it opened, give back every bitmap
// and row conversion, and leave a file it refuses as it was; an edit that reports success under
// a fault must have made the same file as without it.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/result_codes.h"
#include "tests/support/ani_builder.h"
#include "tests/support/robustness_harness.h"

namespace {

using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::EditKind;
using anitest::EditPlan;
using anitest::Findings;
using anitest::Frame;
using anitest::MakeAni;
using anitest::MakeImage;

constexpr const char* kName = "sweep.ani";

struct Sample {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t nPages;
};

// One page as this codec writes it; several pages with a rate table; an info list with both
// tables, more steps than pages; and neither table, with pages of every depth the loader reads
// and one cursor resource of two images.
std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    samples.push_back({"one page", MakeAni(1, 5, 4, 4).Build(), 1});
    samples.push_back({"four pages with rate", MakeAni(4, 6, 3, 8).Build(), 4});

    AniFile tables = MakeAni(3, 9, 2, 1);
    tables.infoList = std::vector<uint8_t>{'I', 'N', 'F', 'O', 'x', 'y'};
    tables.rate = std::vector<uint32_t>{5, 6, 7, 8};
    tables.seq = std::vector<int32_t>{0, 1, 2, 1};
    samples.push_back({"LIST, rate and seq", tables.Build(), 3});

    AniFile bare;
    for (int32_t bits : {24, 16, 4}) {
        Frame frame;
        frame.images.push_back(MakeImage(3, 3, bits, uint32_t(bits)));
        bare.frames.push_back(frame);
    }
    bare.frames[2].images.push_back(MakeImage(3, 3, 8, 9));
    samples.push_back({"no tables, mixed depths", bare.Build(), 3});
    return samples;
}

struct SweepRun {
    int32_t nResult = 0;
    std::vector<uint8_t> after;
    int64_t nFaultable = 0;
    bool bHit = false;
};
using Operation = std::function<SweepRun(FaultKind kind, int64_t nAt, Findings& findings)>;

constexpr FaultKind kKinds[] = {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::ShortWrite,
                                FaultKind::FailedSeek};
const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::FailedRead:
            return "failed read";
        case FaultKind::ShortRead:
            return "short read";
        case FaultKind::ShortWrite:
            return "short write";
        case FaultKind::FailedSeek:
            return "failed seek";
        default:
            return "no fault";
    }
}

// Sweeps one operation on one file over every fault kind and every call it can hit, plus one
// past them; returns the number of fault points and adds what went wrong to `failures`.
int64_t Sweep(const std::string& label, bool bEdit, const Operation& operation,
              std::vector<std::string>& failures) {
    Findings clean;
    const SweepRun base = operation(FaultKind::None, 0, clean);
    if (!clean.Empty()) failures.push_back(label + " without a fault:\n" + clean.Text());
    int64_t nPoints = 0;
    for (FaultKind kind : kKinds) {
        Findings counting;
        const int64_t nCalls = operation(kind, 0, counting).nFaultable;
        for (int64_t k = 1; k <= nCalls + 1; ++k) {
            Findings findings;
            const SweepRun run = operation(kind, k, findings);
            ++nPoints;
            const std::string where =
                label + ", " + KindName(kind) + " at call " + std::to_string(k);
            if (!findings.Empty()) failures.push_back(where + ":\n" + findings.Text());
            if (!run.bHit && (run.nResult != base.nResult || run.after != base.after)) {
                failures.push_back(where + ": no fault was hit, yet the result differs");
            }
            if (bEdit && run.bHit && run.nResult == RESULT_SUCCESS && run.after != base.after) {
                failures.push_back(where + ": reported success but made another file");
            }
        }
    }
    return nPoints;
}

void Report(const char* pszOperation, int64_t nPoints, const std::vector<std::string>& failures) {
    std::cout << "fault sweep: " << pszOperation << " " << nPoints << " points" << std::endl;
    std::string text;
    for (size_t i = 0; i < failures.size() && i < 12; ++i) text += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first ones:\n" << text;
}

TEST(RobustnessFaultSweep, Info) {
    std::vector<std::string> failures;
    int64_t nPoints = 0;
    for (const Sample& sample : Samples()) {
        for (int32_t nPage : {1, sample.nPages}) {
            nPoints += Sweep(
                std::string("fltInfo of page ") + std::to_string(nPage) + " of " + sample.name,
                false,
                [&](FaultKind kind, int64_t nAt, Findings& findings) {
                    MemoryRedirects redirects;
                    redirects.files[kName] = sample.bytes;
                    redirects.faultKind = kind;
                    redirects.nFaultAt = nAt;
                    FILEINFO info;
                    SweepRun run;
                    run.nResult = anitest::CheckedInfo(redirects, kName, nPage, info, findings);
                    run.nFaultable = redirects.CountFaultable(kind);
                    run.bHit = redirects.bFaultHit;
                    run.after = redirects.files[kName];
                    return run;
                },
                failures);
        }
    }
    Report("fltInfo", nPoints, failures);
}

TEST(RobustnessFaultSweep, Load) {
    std::vector<std::string> failures;
    int64_t nPoints = 0;
    for (const Sample& sample : Samples()) {
        // The last page through a small buffer (several refills, the mask crossing one), and
        // page 1 read directly row by row.
        for (const std::pair<int32_t, uint32_t>& way :
             {std::pair<int32_t, uint32_t>{sample.nPages, 40},
              std::pair<int32_t, uint32_t>{1, 0}}) {
            const int32_t nPage = way.first;
            const uint32_t uBuffer = way.second;
            const std::string label = std::string("fltLoad of page ") + std::to_string(nPage) +
                                      " of " + sample.name + ", buffer " + std::to_string(uBuffer);
            nPoints += Sweep(
                label, false,
                [&](FaultKind kind, int64_t nAt, Findings& findings) {
                    MemoryRedirects redirects;
                    redirects.files[kName] = sample.bytes;
                    anitest::LoadPlan plan;
                    plan.nPage = nPage;
                    plan.uNominalBufSize = uBuffer;
                    plan.faultKind = kind;
                    plan.nFaultAt = nAt;
                    const anitest::LoadOutcome outcome =
                        anitest::CheckedLoad(redirects, kName, plan, findings);
                    SweepRun run;
                    run.nResult = outcome.nResult;
                    run.nFaultable = outcome.nFaultable;
                    run.bHit = outcome.bFaultHit;
                    run.after = redirects.files[kName];
                    return run;
                },
                failures);
        }
    }
    Report("fltLoad", nPoints, failures);
}

Operation EditOperation(const Sample* pSample, EditPlan plan) {
    return [pSample, plan](FaultKind kind, int64_t nAt, Findings& findings) mutable {
        MemoryRedirects redirects;
        if (pSample != nullptr) redirects.files[kName] = pSample->bytes;
        plan.faultKind = kind;
        plan.nFaultAt = nAt;
        const anitest::EditOutcome outcome =
            anitest::CheckedEdit(redirects, kName, plan, kind == FaultKind::None, findings);
        SweepRun run;
        run.nResult = outcome.nResult;
        run.after = outcome.after;
        run.nFaultable = outcome.nFaultable;
        run.bHit = outcome.bFaultHit;
        return run;
    };
}

TEST(RobustnessFaultSweep, SaveInEveryMode) {
    struct Mode {
        EditKind kind;
        int32_t nPage;
        int32_t nBits;
        uint32_t uOptionFlags = 0;
    };
    // The last ones: 32-bit pages with alpha, from a 32-bit source with alpha.
    const Mode kModes[] = {{EditKind::Insert, 2, 4},
                           {EditKind::Replace, 1, 8},
                           {EditKind::AppendFlag, 1, 24},
                           {EditKind::AppendByPage, 9, 1},
                           {EditKind::Overwrite, 1, 4},
                           {EditKind::Insert, 0, 24},
                           {EditKind::Replace, 99, 1},
                           {EditKind::Insert, 2, 32, SAVE_OPTION_MODERN_FRAMES},
                           {EditKind::Replace, 1, 32, SAVE_OPTION_MODERN_FRAMES},
                           {EditKind::Overwrite, 1, 32, SAVE_OPTION_MODERN_FRAMES}};
    std::vector<std::string> failures;
    int64_t nPoints = 0;
    const std::vector<Sample> samples = Samples();
    for (const Sample& sample : samples) {
        for (const Mode& mode : kModes) {
            EditPlan plan;
            plan.kind = mode.kind;
            plan.nPage = mode.nPage;
            plan.nBits = mode.nBits;
            plan.source.nWidth = 5;
            plan.source.nHeight = 3;
            plan.source.uColours = 2;
            plan.uOptionFlags = mode.uOptionFlags;
            if (mode.nBits == 32) {
                plan.source.nBits = 32;
                plan.source.bAlpha = true;
            }
            const std::string label = std::string("fltSave, ") + anitest::EditName(mode.kind) +
                                      " as page " + std::to_string(mode.nPage) + " at " +
                                      std::to_string(mode.nBits) + " bits, into " + sample.name;
            nPoints += Sweep(label, true, EditOperation(&sample, plan), failures);
        }
    }
    // A new file, where there is none.
    EditPlan plan;
    plan.kind = EditKind::Overwrite;
    nPoints += Sweep("fltSave of a new file", true, EditOperation(nullptr, plan), failures);
    Report("fltSave", nPoints, failures);
}

TEST(RobustnessFaultSweep, Delete) {
    std::vector<std::string> failures;
    int64_t nPoints = 0;
    const std::vector<Sample> samples = Samples();
    for (const Sample& sample : samples) {
        for (int32_t nPage : {1, 2, sample.nPages}) {
            EditPlan plan;
            plan.kind = EditKind::Delete;
            plan.nPage = nPage;
            nPoints += Sweep(std::string("fltDeletePage of page ") + std::to_string(nPage) +
                                 " of " + sample.name,
                             true, EditOperation(&sample, plan), failures);
        }
    }
    Report("fltDeletePage", nPoints, failures);
}

// The host's own failures: a conversion that cannot start, or that fails at some row, is passed
// through unchanged, with the conversion cleaned once and the stream closed.
TEST(RobustnessFaultSweep, SaveHostFailures) {
    const std::vector<Sample> samples = Samples();
    const Sample& sample = samples[1];
    constexpr int32_t kHeight = 3;
    for (EditKind kind : {EditKind::Insert, EditKind::Overwrite}) {
        for (int32_t nInit : {0, -3}) {
            EditPlan plan;
            plan.kind = kind;
            plan.nInitResult = nInit;
            Findings findings;
            const SweepRun run = EditOperation(&sample, plan)(FaultKind::None, 0, findings);
            EXPECT_TRUE(findings.Empty()) << findings.Text();
            EXPECT_EQ(run.nResult, nInit);
            EXPECT_EQ(run.after, sample.bytes);
        }
        for (int32_t nRow = 1; nRow <= kHeight; ++nRow) {
            EditPlan plan;
            plan.kind = kind;
            plan.nPage = 2;
            plan.source.nHeight = kHeight;
            plan.nFailAtGetRow = nRow;
            Findings findings;
            const SweepRun run = EditOperation(&sample, plan)(FaultKind::None, 0, findings);
            EXPECT_TRUE(findings.Empty()) << findings.Text();
            EXPECT_EQ(run.nResult, anitest::kRowFailure) << "row " << nRow;
        }
    }
}

}  // namespace
