// The read side's exact behaviour, frozen: for each fixture (sound, damaged, cut, modern frames)
// and each corpus file, every stream call of the page index, the query and the load (each option
// set, every page and the numbers around them, several bitmap depths, and a fault at every call),
// with the query's record, the row callbacks and the loaded bitmap, reduced to one hash. The
// hashes were taken from the code before the page location and the load's decoders were
// reorganised; a change to how the read side finds, reads or decodes a page shows here, named by
// the fixture that differs.
//
// A deliberate change of behaviour (a mend with its own test) changes hashes; to see what moved,
// set ANI_TRACE_DUMP to a directory (one text trace per fixture, for a diff against the tree
// before), and ANI_TRACE_PRINT=1 prints the table of the current code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "host/bitmap_kernel.h"
#include "host/memory_stream.h"
#include "host/row_sink.h"
#include "tests/support/ani_builder.h"
#include "tests/support/png_fixture.h"

namespace {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;
using anitest::AniFile;
using anitest::Image;
using anitest::MakeAni;
using anitest::MakeImage;
namespace fs = std::filesystem;

// Every file under test is held under this one name, so a fixture's own name cannot get into the
// stream calls or the hash.
constexpr const char* kName = "trace.ani";

// FNV-1a over the values fed, each as 8 little-endian bytes, so that the hash does not depend on
// the platform; with a dump file, every value also goes there as text, one event a line.
class Trace {
  public:
    // The name only chooses the dump file and is not hashed. Characters other than letters, digits
    // and dots become underscores: "page 2 of type 3" is written to page_2_of_type_3.trace. Names
    // that differ only in such characters would share a file. With the variable unset or empty,
    // dump_ stays null and only the hash is kept.
    explicit Trace(const std::string& name) {
        const char* pszDir = std::getenv("ANI_TRACE_DUMP");
        if (pszDir != nullptr && *pszDir != '\0') {
            std::string file = name;
            std::replace_if(
                file.begin(), file.end(), [](char c) { return !std::isalnum(c) && c != '.'; }, '_');
            dump_ = std::make_unique<std::ofstream>(fs::path(pszDir) / (file + ".trace"));
        }
    }

    // The text is hashed one byte per character, without a length or terminator, unlike the 8
    // bytes of a Value. Renaming an event therefore changes every hash that includes it.
    void Event(const char* pszWhat) {
        for (const char* p = pszWhat; *p != '\0'; ++p) Byte(static_cast<uint8_t>(*p));
        if (dump_) *dump_ << '\n' << pszWhat;
    }
    // The shifts fix the byte order whatever the machine's own, and the cast to unsigned makes
    // them well defined for negative numbers: -1 feeds eight bytes of 0xFF.
    void Value(int64_t nValue) {
        const auto u = static_cast<uint64_t>(nValue);
        for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(u >> (8 * i)));
        if (dump_) *dump_ << ' ' << nValue;
    }
    // A block enters as its size and a separate FNV-1a hash of its content, which keeps a whole
    // bitmap down to two numbers in the dump. An empty block reads nothing through pData, so a
    // null pointer with size 0 is fine.
    void Bytes(const void* pData, size_t uSize) {
        Value(static_cast<int64_t>(uSize));
        const auto* p = static_cast<const uint8_t*>(pData);
        uint64_t uBlock = 14695981039346656037ull;
        for (size_t i = 0; i < uSize; ++i) uBlock = (uBlock ^ p[i]) * 1099511628211ull;
        Value(static_cast<int64_t>(uBlock));
    }
    uint64_t Hash() const { return hash_; }

  private:
    void Byte(uint8_t b) { hash_ = (hash_ ^ b) * 1099511628211ull; }
    uint64_t hash_ = 14695981039346656037ull;
    std::unique_ptr<std::ofstream> dump_;
};

// The calls of the last run traced, for counting where faults can go.
std::vector<StreamCall>& LastCalls() {
    // One list for the whole process, replaced at each TraceCalls. It is a copy, so it is still
    // there after the recording in the redirects has been reset.
    static std::vector<StreamCall> calls;
    return calls;
}

// Counts the calls of the last run that a fault of this kind can hit: seeks for FailedSeek, and
// both kinds of read for the other two. TraceFile uses the count as the upper end of its fault
// positions.
int64_t LastFaultable(FaultKind kind) {
    const std::vector<StreamCall>& calls = LastCalls();
    return std::count_if(calls.begin(), calls.end(), [kind](const StreamCall& call) {
        if (kind == FaultKind::FailedSeek) return call.op == StreamOp::Seek;
        return call.op == StreamOp::Read || call.op == StreamOp::FastRead;
    });
}

// The calls recorded since the last reset, then forgotten.
void TraceCalls(Trace& trace, MemoryRedirects& redirects) {
    // This copy has to be taken before the reset at the end, or LastFaultable would count an empty
    // list.
    LastCalls() = redirects.calls;
    trace.Event("calls");
    trace.Value(static_cast<int64_t>(redirects.calls.size()));
    for (const StreamCall& call : redirects.calls) {
        trace.Value(static_cast<int64_t>(call.op));
        trace.Value(call.nArg1);
        trace.Value(call.nArg2);
        trace.Value(call.nResult);
    }
    // Opens and closes are part of the hash, so a stream left open or closed twice shows even when
    // the reads and seeks are the same.
    trace.Value(redirects.nOpens);
    trace.Value(redirects.nCloses);
    redirects.ResetRecording();
}

void TraceInfo(Trace& trace, const FILEINFO& i) {
    trace.Event("info");
    // The fields are fed one by one, widened to 64 bits, so that neither padding nor the struct's
    // layout gets into the hash. Their order here is part of the hash; a field not listed is not
    // watched.
    for (int64_t v :
         {int64_t{i.Format}, int64_t{i.Width}, int64_t{i.Height}, int64_t{i.BitsPerPixel},
          int64_t{i.XResolution}, int64_t{i.YResolution}, int64_t{i.Flags}, int64_t{i.GlobalLoop},
          int64_t{i.GlobalWidth}, int64_t{i.GlobalHeight}, int64_t{i.PageNumber},
          int64_t{i.TotalPages}, int64_t{i.HotspotX}, int64_t{i.HotspotY}, int64_t{i.bCursor}}) {
        trace.Value(v);
    }
}

void TraceBitmap(Trace& trace, const BitmapHandle& b) {
    trace.Event("bitmap");
    for (int64_t v :
         {int64_t{b.Width}, int64_t{b.Height}, int64_t{b.BitsPerPixel}, int64_t{b.BytesPerLine},
          int64_t{b.Order}, int64_t{b.ViewPerspective}, int64_t{b.nColors}, int64_t{b.Delay},
          int64_t{b.XResolution}, int64_t{b.YResolution}, int64_t{b.bHasRegion}}) {
        trace.Value(v);
    }
    // The whole buffer is hashed whatever the load returned, so rows written before a failure
    // count too.
    trace.Bytes(b.aPixels.data(), b.aPixels.size());
    // The palette is laid out again channel by channel, which makes the hash independent of the
    // order of the members in RgbQuad.
    std::vector<uint8_t> palette;
    for (const RgbQuad& q : b.aPalette) {
        palette.insert(palette.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved});
    }
    trace.Bytes(palette.data(), palette.size());
    trace.Bytes(b.aRegion.data(), b.aRegion.size());
}

// What the row callback sees: flags, row, lines, whether the region is set, and how many stream
// calls came before it (where the mask read stands against the callbacks).
struct RowWatch {
    // Both point to objects that belong to RunLoad's caller; a RowWatch lives only as long as the
    // one load it is passed to.
    Trace* pTrace = nullptr;
    MemoryRedirects* pRedirects = nullptr;
};

// Records the arguments and then lets PutRowCallback do the real work, so the bitmap is filled as
// in a plain load and the codec gets that callback's result. The recording comes first, to catch
// bHasRegion as it stood on entry. The user data is a RowWatch, which is not for PutRowCallback,
// hence the nullptr.
int32_t WatchRow(FILEINFO* pInfo, BitmapHandle* pBitmap, uint8_t* pRow, uint32_t uFlags,
                 int32_t nRow, int32_t nLines, void* pUserData) {
    auto* pWatch = static_cast<RowWatch*>(pUserData);
    Trace& trace = *pWatch->pTrace;
    trace.Event("row");
    trace.Value(uFlags);
    trace.Value(nRow);
    trace.Value(nLines);
    trace.Value(pBitmap->bHasRegion);
    // Calls are cleared only after the load, in TraceCalls, so their number serves as a clock: a
    // codec that read a row earlier or later would change it even with the same calls in total.
    trace.Value(static_cast<int64_t>(pWatch->pRedirects->calls.size()));
    return PutRowCallback(pInfo, pBitmap, pRow, uFlags, nRow, nLines, nullptr);
}

// A query of nPage through a stream opened directly; its record and the options afterwards.
FILEINFO RunQuery(Trace& trace, MemoryRedirects& redirects, int32_t nPage, uint32_t uFlags,
                  int32_t nHint) {
    FILEINFO info;
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uFlags;
    option.PagePosition = nHint;
    INFODISPATCH query;
    query.pRedirects = &redirects;
    // The query works on a stream that is opened and closed here, while a load gets a file name
    // instead.
    query.fd = redirects.OpenDirect(kName);
    query.pInfo = &info;
    query.pLoadFileOption = &option;
    Codec codec;
    trace.Event("query");
    trace.Value(nPage);
    trace.Value(uFlags);
    trace.Value(nHint);
    trace.Value(codec.fltInfo(&query));
    // Closed before TraceCalls, so that this close is counted with the query it belongs to and not
    // with the next run.
    redirects.Close(query.fd);
    // The page number is traced before and after the call, so a codec that changes the caller's
    // option shows.
    trace.Value(option.PageNumber);
    TraceInfo(trace, info);
    TraceCalls(trace, redirects);
    return info;
}

// Loads one page into a bitmap of the given size and depth, and traces the result, the option
// afterwards, the bitmap and the stream calls. The row events come in between, from WatchRow,
// while fltLoad runs.
void RunLoad(Trace& trace, MemoryRedirects& redirects, int32_t nPage, uint32_t uFlags,
             int32_t nHint, int32_t nWidth, int32_t nHeight, int32_t nBits, uint32_t uBufSize) {
    BitmapHandle bitmap;
    // The size comes from a query of a possibly damaged file. The limits are tested first, so a
    // height such as 0x7FFFFFF0 never reaches PrepareBitmapForPage and no huge buffer is asked
    // for.
    const bool bSized = nWidth > 0 && nWidth <= 1024 && nHeight > 0 && nHeight <= 1024 &&
                        PrepareBitmapForPage(bitmap, nWidth, nHeight, nBits);
    // The load still runs, into a small bitmap that need not match the page, so what the codec
    // does with such a page is traced too. The trace records the depth asked for, not the 24 used
    // here.
    if (!bSized) PrepareBitmapForPage(bitmap, 8, 8, 24);
    LOADFILEOPTION option;
    option.PageNumber = nPage;
    option.Flags = uFlags;
    option.PagePosition = nHint;
    FILEINFO info;
    RowWatch watch{&trace, &redirects};
    LOADDISPATCH load;
    load.pRedirects = &redirects;
    load.pszFile = kName;
    load.pBitmap = &bitmap;
    load.pFileInfo = &info;
    load.pLoadFileOption = &option;
    load.pfnCallback = &WatchRow;
    load.pUserData = &watch;
    load.uNominalBufSize = uBufSize;
    Codec codec;
    trace.Event("load");
    trace.Value(nPage);
    trace.Value(uFlags);
    trace.Value(nHint);
    trace.Value(nBits);
    trace.Value(uBufSize);
    trace.Value(codec.fltLoad(&load));
    trace.Value(option.PageNumber);
    TraceBitmap(trace, bitmap);
    TraceCalls(trace, redirects);
}

std::vector<int32_t> RunIndex(Trace& trace, MemoryRedirects& redirects, int32_t nCapacity,
                              uint32_t uLoadFlags) {
    // Filled with -1 first, so that the slots the codec leaves alone can be told from those it
    // writes. All of them are traced, also those past nReached.
    std::vector<int32_t> positions(static_cast<size_t>(nCapacity), -1);
    PAGEINDEXDISPATCH index;
    index.pRedirects = &redirects;
    index.fd = redirects.OpenDirect(kName);
    index.aPositions = positions.data();
    index.nCapacity = nCapacity;
    index.uLoadFlags = uLoadFlags;
    Codec codec;
    trace.Event("index");
    trace.Value(nCapacity);
    trace.Value(uLoadFlags);
    trace.Value(codec.fltPageIndex(&index));
    redirects.Close(index.fd);
    trace.Value(index.nReached);
    for (int32_t n : positions) trace.Value(n);
    TraceCalls(trace, redirects);
    return positions;
}

constexpr uint32_t kModern = LOAD_OPTION_MODERN_FRAMES;
constexpr uint32_t kFast = LOAD_OPTION_PAGE_POSITION | LOAD_OPTION_ONE_DELAY;
// Each set is run over all the chosen pages. Only the sets with LOAD_OPTION_PAGE_POSITION are
// given positions from an index there; the others get the hint 0.
constexpr uint32_t kOptionSets[] = {
    0, kModern, LOAD_OPTION_ONE_DELAY, LOAD_OPTION_PAGE_POSITION, kFast, kModern | kFast};

struct Limits {
    int32_t nMaxPages;           // pages walked, from 1 (the last page is always one)
    std::vector<uint32_t> bufs;  // the load's nominal buffer sizes
    bool bFaults;                // a fault at every call of a query and a load of one page
};

// Everything above for one file held as kName.
uint64_t TraceFile(const std::string& name, const std::vector<uint8_t>& bytes,
                   const Limits& limits) {
    Trace trace(name);
    MemoryRedirects redirects;
    redirects.files[kName] = bytes;

    // This first query is part of the trace and also gives the page count on which the rest of the
    // walk depends.
    const FILEINFO first = RunQuery(trace, redirects, 1, 0, 0);
    // A damaged file may report no pages at all; counting it as one keeps the lists below from
    // being empty.
    const int32_t nTotal = std::max(first.TotalPages, 1);
    const int32_t nWalked = std::min(nTotal, limits.nMaxPages);
    // The three numbers out of range come first. With 5 pages and a limit of 16 the list is 0, -1,
    // 6, 1 to 5; with 100 pages and a limit of 40 it is 0, -1, 101, 1 to 40, 100.
    std::vector<int32_t> pages = {0, -1, nTotal + 1};
    for (int32_t p = 1; p <= nWalked; ++p) pages.push_back(p);
    if (nTotal > nWalked) pages.push_back(nTotal);

    // One slot more than the pages walked. As nTotal is at least 1 and the limits are above that,
    // there are always two slots or more, which the indexing below relies on.
    const int32_t nCapacity = std::min(nTotal + 1, limits.nMaxPages + 1);
    std::map<uint32_t, std::vector<int32_t>> indexes;
    // One index without modern frames and one with them. The option sets below pick theirs by this
    // flag alone, as it is the only one RunIndex is given.
    for (uint32_t uFlags : {0u, kModern}) {
        indexes[uFlags] = RunIndex(trace, redirects, nCapacity, uFlags);
    }
    for (uint32_t uFlags : kOptionSets) {
        const std::vector<int32_t>& positions = indexes[uFlags & kModern];
        for (int32_t nPage : pages) {
            // The index's position for the page asked (page 1's for a number out of range), and
            // one that is the next page's, which must not be taken.
            std::vector<int32_t> hints = {0};
            if (uFlags & LOAD_OPTION_PAGE_POSITION) {
                // Page n has slot n - 1: page 3 of 5 gets slot 2 and, as the wrong hint, slot 3. A
                // last page beyond the index's capacity also falls back to slot 0.
                const size_t i = nPage >= 1 && nPage < nCapacity ? size_t(nPage - 1) : 0;
                hints = {positions[i], positions[std::min(i + 1, positions.size() - 1)]};
            }
            for (int32_t nHint : hints) {
                // The query supplies the size and depth for the loads that follow, so each load is
                // prepared from what the codec itself reported with the same options.
                const FILEINFO info = RunQuery(trace, redirects, nPage, uFlags, nHint);
                std::vector<int32_t> depths = {info.BitsPerPixel, 8, 24, 32};
                // std::unique removes only neighbours that are equal, so the sort is needed. A
                // 4-bit page gives 4, 8, 24 and 32; an 8-bit page gives 8, 24 and 32, each loaded
                // once.
                std::sort(depths.begin(), depths.end());
                depths.erase(std::unique(depths.begin(), depths.end()), depths.end());
                for (int32_t nBits : depths) {
                    for (uint32_t uBuf : limits.bufs) {
                        RunLoad(trace, redirects, nPage, uFlags, nHint, info.Width, info.Height,
                                nBits, uBuf);
                    }
                }
            }
        }
    }

    if (limits.bFaults) {
        // Page 2 where there is one, else page 1. Its slot is always inside the index, which has
        // at least two.
        const int32_t nPage = std::min(nTotal, 2);
        for (uint32_t uFlags : {0u, kModern, kModern | kFast}) {
            const std::vector<int32_t>& positions = indexes[uFlags & kModern];
            const int32_t nHint = positions[static_cast<size_t>(nPage - 1)];
            for (FaultKind kind :
                 {FaultKind::FailedRead, FaultKind::ShortRead, FaultKind::FailedSeek}) {
                // 0 is the query, 1 the load and 2 the index. The run that counts and the runs
                // with a fault must use the same arguments, or the positions would not fit the
                // calls.
                for (int nOp = 0; nOp < 3; ++nOp) {
                    // The calls a fault of this kind can hit, counted on a clean run.
                    Trace scratch("");
                    // The scratch trace keeps this clean run out of the fixture's hash, while
                    // LastCalls is still filled by it.
                    if (nOp == 0) RunQuery(scratch, redirects, nPage, uFlags, nHint);
                    if (nOp == 1) RunLoad(scratch, redirects, nPage, uFlags, nHint, 8, 6, 8, 100);
                    if (nOp == 2) RunIndex(scratch, redirects, nCapacity, uFlags & kModern);
                    // Has to be read before the loop: each run with a fault replaces LastCalls,
                    // often with a shorter list because the codec gave up early.
                    const int64_t nFaultable = LastFaultable(kind);
                    // Positions count from 1, as 0 goes with no fault. Four reads in the clean run
                    // mean four runs, each with a different read failing.
                    for (int64_t nAt = 1; nAt <= nFaultable; ++nAt) {
                        redirects.faultKind = kind;
                        redirects.nFaultAt = nAt;
                        // The armed run starts with an empty recording, so its trace holds its own
                        // calls only.
                        redirects.ResetRecording();
                        trace.Event("fault");
                        trace.Value(static_cast<int64_t>(kind));
                        trace.Value(nAt);
                        if (nOp == 0) RunQuery(trace, redirects, nPage, uFlags, nHint);
                        if (nOp == 1) RunLoad(trace, redirects, nPage, uFlags, nHint, 8, 6, 8, 100);
                        if (nOp == 2) RunIndex(trace, redirects, nCapacity, uFlags & kModern);
                        // Disarmed after every run, so that the next counting run is a clean one
                        // again.
                        redirects.faultKind = FaultKind::None;
                        redirects.nFaultAt = 0;
                    }
                }
            }
        }
        redirects.ResetRecording();
    }
    return trace.Hash();
}

Image AlphaImage(int32_t width, int32_t height, uint32_t seed) {
    Image image = MakeImage(width, height, 32, seed);
    image.pixelAlpha = true;
    const std::vector<uint8_t> rgba = anitest::SoftAlphaPicture(width, height, seed);
    // Packs the four bytes red, green, blue, alpha into one number with alpha on top: 0x10, 0x20,
    // 0x30, 0x80 become 0x80102030.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        image.pixels[i] =
            (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return image;
}

// The picture exists only as an encoded PNG here. The size and depth are set by hand, and pixels
// is left alone.
Image PngImage(int32_t width, int32_t height, uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.bits = 32;
    image.png = anitest::EncodePng(width, height, anitest::SoftAlphaPicture(width, height, seed));
    return image;
}

// Small pages of 8 by 6 whose depth alternates: 4 bits on odd page numbers and 8 on even ones. The
// seed differs from page to page, so a page taken for another one changes the bitmap's hash.
// Frames count from 0 and pages from 1: frames[1] is page 2 in the fixtures below.
AniFile Plain(int32_t nPages) {
    AniFile file = MakeAni(nPages, 8, 6, 4);
    for (int32_t p = 0; p < nPages; ++p) {
        file.frames[static_cast<size_t>(p)].images[0] = MakeImage(8, 6, p % 2 ? 8 : 4, p + 1);
    }
    return file;
}

// Plain(5) with pages 2 and 4 of the modern kinds and a page of every classic depth.
AniFile Mixed() {
    // Page 1 keeps its 4-bit image. The pages after it become 32-bit with alpha, 24-bit, PNG,
    // 16-bit and 1-bit, in this order.
    AniFile file = Plain(6);
    file.frames[1].images[0] = AlphaImage(8, 6, 3);
    file.frames[2].images[0] = MakeImage(8, 6, 24, 4);
    file.frames[3].images[0] = PngImage(8, 6, 5);
    file.frames[4].images[0] = MakeImage(8, 6, 16, 6);
    file.frames[5].images[0] = MakeImage(8, 6, 1, 7);
    return file;
}

struct Fixture {
    const char* name;
    // A function and not the bytes themselves, so a file is built only when its fixture is traced.
    std::function<std::vector<uint8_t>()> build;
    uint64_t uHash;
};

// The builder is taken by value and changed before Build, so each fixture damages its own copy and
// the others start from a sound file.
std::vector<uint8_t> Edited(AniFile file, const std::function<void(AniFile&)>& edit) {
    edit(file);
    return file.Build();
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t uKeep) {
    // The minimum matters: resize with a larger number would append zeros instead of leaving the
    // bytes as they are.
    bytes.resize(std::min(bytes.size(), uKeep));
    return bytes;
}

// Three fixtures put these bytes after the frame list: two of them drop the rate in front, and one
// keeps it so that the file has both.
const std::vector<uint8_t> kTrailingRate = {'r', 'a', 't', 'e', 12, 0, 0, 0, 3, 0,
                                            0,   0,   4,   0,   0,  0, 5, 0, 0, 0};

// The hashes of the tree before the reorganisation.
const std::vector<Fixture>& Fixtures() {
    using F = AniFile&;
    // Built once, at the first call. Each entry gets its own Trace, so entries can be added or
    // moved without touching the hashes of the others.
    static const std::vector<Fixture> fixtures = {
        {"sound", [] { return Plain(5).Build(); }, 0x86f5b505c854a5a1ull},
        {"page 3 not an icon chunk",
         [] { return Edited(Plain(5), [](F f) { f.frames[2].ckID = 0x6B6E756A; }); },
         0x5480cc4c9051e561ull},
        {"page 2 of type 3", [] { return Edited(Plain(5), [](F f) { f.frames[1].idType = 3; }); },
         0xda30002c82bec64aull},
        {"page 4 reserved 1",
         [] { return Edited(Plain(5), [](F f) { f.frames[3].idReserved = 1; }); },
         0xb74ed6611c6e2416ull},
        {"page 3 size runs past the end",
         [] { return Edited(Plain(5), [](F f) { f.frames[2].ckSize = 0x7FFFFF00; }); },
         0xaa3186701a91ad5eull},
        {"page 1 size wraps past 4 GB",
         [] { return Edited(Plain(3), [](F f) { f.frames[0].ckSize = 0xFFFFFFF1; }); },
         0xc2a0452818105348ull},
        {"page 2 size 4 short",
         [] {
             return Edited(Plain(5), [](F f) {
                 // Measured from the payload itself, so the claim stays 4 bytes short even if the
                 // images change size.
                 f.frames[1].ckSize = static_cast<uint32_t>(f.frames[1].Payload().size() - 4);
             });
         },
         0xde54c2656366fc75ull},
        {"page 2 odd size without pad",
         [] {
             return Edited(Plain(5), [](F f) {
                 // RIFF pads chunks of odd size to an even length. Here the size claims one byte
                 // more than the payload has, and no pad byte is asked for.
                 f.frames[1].ckSize = static_cast<uint32_t>(f.frames[1].Payload().size() + 1);
             });
         },
         0x4a9c18aa78e8ece9ull},
        {"page 2 odd size with pad",
         [] {
             return Edited(Plain(4), [](F f) {
                 // The counterpart of the fixture before: one more byte makes the payload really
                 // odd, and the pad byte is asked for as well.
                 f.frames[1].payloadTail = {0xAB};
                 f.frames[1].padByte = true;
             });
         },
         0x6196e91fa0a8e03eull},
        {"more pages claimed than chunks",
         [] { return Edited(Plain(5), [](F f) { f.nFrames = 9; }); }, 0x96a1bf2fd971c42full},
        {"no page count", [] { return Edited(Plain(5), [](F f) { f.nFrames = 0; }); },
         0x4cb3cbb3f1285024ull},
        {"rate shorter than its steps",
         [] { return Edited(Plain(5), [](F f) { f.rateCkSize = 8; }); }, 0xa4df710f55a6e4fcull},
        {"rate longer than its steps", [] { return Edited(Plain(5), [](F f) { f.nSteps = 2; }); },
         0xbfb3f76b319e7d24ull},
        {"rate size past the end",
         [] { return Edited(Plain(5), [](F f) { f.rateCkSize = 0x10000000; }); },
         0xc4ed111d24523ea3ull},
        {"no rate", [] { return Edited(Plain(5), [](F f) { f.rate.reset(); }); },
         0x3247da7cda404532ull},
        {"seq and an info list",
         [] {
             return Edited(Plain(5), [](F f) {
                 f.seq = std::vector<int32_t>{4, 3, 2, 1, 0};
                 f.infoList = std::vector<uint8_t>(9, 'x');
             });
         },
         0xbff5e442ad78953full},
        {"seq before rate",
         [] {
             return Edited(Plain(3), [](F f) {
                 f.seq = std::vector<int32_t>{2, 1, 0};
                 f.seqBeforeRate = true;
             });
         },
         0x172b183cc4281492ull},
        {"two images on page 2",
         [] {
             return Edited(Plain(5),
                           [](F f) { f.frames[1].images.push_back(MakeImage(8, 6, 24, 9)); });
         },
         0x040deb464cf734bcull},
        {"three images, offsets back into the directory",
         [] {
             return Edited(Plain(3), [](F f) {
                 f.frames[0].images.push_back(MakeImage(8, 6, 8, 10));
                 f.frames[0].images.push_back(MakeImage(8, 6, 24, 11));
                 // The directory of three images takes 6 + 3 * 16 = 54 bytes, so offset 10 for the
                 // second image points into the first entry. The first and third are given no
                 // offset of their own.
                 f.frames[0].imageOffsets = {std::nullopt, 10u, std::nullopt};
             });
         },
         0xb1d1b22e3799f3e5ull},
        {"idCount 0", [] { return Edited(Plain(3), [](F f) { f.frames[0].idCount = 0; }); },
         0x426c787ba3099896ull},
        {"page 5 truncated",
         [] { return Edited(Plain(5), [](F f) { f.frames[4].images[0].truncateTo = 70; }); },
         0x897fa8e3c133cbafull},
        {"frame list not fram",
         [] { return Edited(Plain(5), [](F f) { f.listType = 0x78787878; }); },
         0xf595f2a83e4a3559ull},
        {"32-bit page",
         [] { return Edited(Plain(5), [](F f) { f.frames[2].images[0].biBitCount = 32; }); },
         0x3ec90e78332c1b0eull},
        {"biSize 12 on page 2",
         [] { return Edited(Plain(3), [](F f) { f.frames[1].images[0].biSize = 12; }); },
         0x0b28c8ad94efd140ull},
        {"hostile height",
         [] { return Edited(Plain(3), [](F f) { f.frames[0].images[0].biHeight = 0x7FFFFFF0; }); },
         0x3783bd99eaa9cf86ull},
        {"zero width",
         [] { return Edited(Plain(3), [](F f) { f.frames[1].images[0].biWidth = 0; }); },
         0xc05a3924f1a3df4aull},
        {"short palette by biClrUsed",
         [] {
             return Edited(Plain(3), [](F f) {
                 // Page 2 has 8 bits, where a biClrUsed of 0 would mean 256 colours; here the
                 // header claims 5.
                 f.frames[1].images[0].clrUsed = 5;
                 f.frames[1].images[0].bytesInRes = std::nullopt;
             });
         },
         0xe1eff84c66582191ull},
        {"resolution",
         [] {
             return Edited(Plain(2), [](F f) {
                 // One direction is set on each page, so a reader that mixed up the two would be
                 // noticed.
                 f.frames[0].images[0].xPelsPerMeter = 3780;
                 f.frames[1].images[0].yPelsPerMeter = 2835;
             });
         },
         0xc2c5c9168dc332a7ull},
        {"mixed depths, 32-bit and PNG", [] { return Mixed().Build(); }, 0x92a956a0aa49ce78ull},
        {"mixed, resource of 4, 32 and PNG",
         [] {
             return Edited(Plain(2), [](F f) {
                 // All three images belong to page 1, beside its 4-bit one, so the trace shows
                 // which of them is chosen under each set of options.
                 f.frames[0].images.push_back(AlphaImage(8, 6, 12));
                 f.frames[0].images.push_back(PngImage(8, 6, 13));
             });
         },
         0x19190d2d36277063ull},
        {"32-bit bitfields",
         [] {
             return Edited(Plain(2), [](F f) {
                 Image image = AlphaImage(8, 6, 14);
                 image.biCompression = 3;
                 // Compression 3 is BI_BITFIELDS, where masks say which bits hold red, green and
                 // blue. These describe the same layout as the pixels of AlphaImage.
                 image.bitfieldMasks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
                 f.frames[1].images[0] = image;
             });
         },
         0x86220260f96ac5b0ull},
        {"32-bit odd bitfields",
         [] {
             return Edited(Plain(2), [](F f) {
                 Image image = AlphaImage(8, 6, 15);
                 image.biCompression = 3;
                 // The same kind of page with the masks for red and blue exchanged.
                 image.bitfieldMasks = {0x000000FFu, 0x0000FF00u, 0x00FF0000u};
                 f.frames[1].images[0] = image;
             });
         },
         0x0ad615727c48d873ull},
        {"32-bit without alpha",
         [] {
             return Edited(Plain(2), [](F f) { f.frames[1].images[0] = MakeImage(8, 6, 32, 16); });
         },
         0xadcc6eb6f6295d83ull},
        {"PNG cut short",
         [] {
             return Edited(Plain(2), [](F f) {
                 Image image = PngImage(8, 6, 17);
                 // A PNG ends in an IEND chunk of 12 bytes, so losing 20 takes that and the last 8
                 // bytes of the chunk before it.
                 image.truncateTo = image.png.size() - 20;
                 f.frames[1].images[0] = image;
             });
         },
         0x76cfb697f704ed7cull},
        {"PNG damaged",
         [] {
             return Edited(Plain(2), [](F f) {
                 Image image = PngImage(8, 6, 18);
                 // Flips four bits of the byte in the middle. The length stays the same, so only
                 // the content is damaged.
                 image.png[image.png.size() / 2] ^= 0x55;
                 f.frames[1].images[0] = image;
             });
         },
         0x876e350e63987408ull},
        {"rate after the frame list",
         [] {
             return Edited(Plain(3), [](F f) {
                 f.rate.reset();
                 f.iDispRate = 9;
                 f.trailing = kTrailingRate;
             });
         },
         0x4615065f4b81d495ull},
        {"seq then rate after the frame list",
         [] {
             return Edited(Plain(3), [](F f) {
                 f.rate.reset();
                 f.trailing = {'s', 'e', 'q', ' ', 12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
                 // The rate comes second here, so a reader has to get past one chunk behind the
                 // frame list to find it.
                 f.trailing.insert(f.trailing.end(), kTrailingRate.begin(), kTrailingRate.end());
             });
         },
         0x20facd437503bbdbull},
        {"rates before and after the frame list",
         [] { return Edited(Plain(2), [](F f) { f.trailing = kTrailingRate; }); },
         0x2563affd04bf97f4ull},
        {"cut sound file", [] { return Cut(Plain(4).Build(), 0); }, 0x2ccfe7c9519d97ecull},
        {"cut mixed file", [] { return Cut(Mixed().Build(), 0); }, 0x3ea4bc198d8d572bull},
    };
    return fixtures;
}

// Cut points: every 37th byte of a sound file and every 53rd of the mixed one, in one trace each
// (their names above stand for the whole series).
uint64_t TraceFixture(const Fixture& fixture) {
    const Limits limits{16, {100, 4096}, true};
    const std::string name = fixture.name;
    // Only names that begin with "cut " are a series; "PNG cut short" is an ordinary fixture. For
    // a series the build function is not called, as the whole file is made below.
    if (name.rfind("cut ", 0) != 0) return TraceFile(name, fixture.build(), limits);
    const std::vector<uint8_t> whole =
        name == "cut sound file" ? Plain(4).Build() : Mixed().Build();
    // The name decides both the file and the step, so another series would need its own case here
    // and above.
    const size_t uStep = name == "cut sound file" ? 37 : 53;
    Trace trace(name);
    const Limits quick{16, {4096}, false};
    // Starts with an empty file and stops before the full length: 100 bytes with a step of 37
    // would be cut at 0, 37 and 74.
    for (size_t uCut = 0; uCut < whole.size(); uCut += uStep) {
        // Each cut has its own trace, and its own dump file with the cut in the name. The series
        // takes in just the resulting hashes, so its own dump shows which cut moved.
        trace.Value(static_cast<int64_t>(
            TraceFile(name + " at " + std::to_string(uCut), Cut(whole, uCut), quick)));
    }
    return trace.Hash();
}

bool PrintTable() {
    const char* psz = std::getenv("ANI_TRACE_PRINT");
    return psz != nullptr && *psz == '1';
}

TEST(ReadTraceIdentity, FixturesKeepTheirStreamCallsRecordsAndBitmaps) {
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        const uint64_t uHash = TraceFixture(fixture);
        // Printed before the comparison, so the new value of a fixture that fails is in the table
        // as well. The cast fits %llx whatever type uint64_t is.
        if (PrintTable()) std::printf("%s 0x%016llx\n", fixture.name, (unsigned long long)uHash);
        // EXPECT and not ASSERT, so one run names all the fixtures that differ.
        EXPECT_EQ(uHash, fixture.uHash) << std::hex << "0x" << uHash;
    }
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ANI_SHARED_DIR) / "corpus" / "real";
    std::error_code error;
    // A missing directory gives an empty list and not an error; the test then skips itself.
    if (!fs::is_directory(dir, error)) return files;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".ani") files.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting makes the printed table the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// The real-world files by name, hashed the same way with fewer pages and no faults.
const std::map<std::string, uint64_t>& CorpusHashes() {
    // The included text lands inside the braces, so it must consist of entries in the form that
    // the corpus test prints: a name and a hash in braces, followed by a comma.
    static const std::map<std::string, uint64_t> hashes = {
#include "tests/read_trace_corpus_hashes.inc"
    };
    return hashes;
}

TEST(ReadTraceIdentity, CorpusKeepsItsStreamCallsRecordsAndBitmaps) {
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " ANI_SHARED_DIR "/corpus/real";
    // Up to 40 pages and the last one, a single buffer size and no faults. Changing these numbers
    // can change the recorded hashes.
    const Limits limits{40, {65536}, false};
    size_t uCompared = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        // Binary mode keeps line endings from being translated, which would alter the bytes on
        // Windows.
        std::ifstream in(file, std::ios::binary);
        // Without the extra parentheses around the first argument this line would declare a
        // function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const uint64_t uHash = TraceFile(name, bytes, limits);
        // Comes before the lookup, so a file without a recorded hash gets its line too, ready for
        // the table.
        if (PrintTable())
            std::printf("{\"%s\", 0x%016llxull},\n", name.c_str(), (unsigned long long)uHash);
        const auto known = CorpusHashes().find(name);
        // A file added to the corpus since the hashes were taken has nothing to compare with.
        if (known == CorpusHashes().end()) continue;
        ++uCompared;
        EXPECT_EQ(uHash, known->second) << std::hex << "0x" << uHash;
    }
    // Files without a hash are passed over above, so without this check a corpus of unknown files
    // would pass with nothing compared.
    EXPECT_GT(uCompared, 0u) << "no corpus file has a recorded hash";
}

}  // namespace
