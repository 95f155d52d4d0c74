// The canonical rewrite from the map. The new file is a list of pieces, each either bytes of the
// original at some offset or a few new header bytes, written front to back in one pass: the
// output never needs a second look, and memory holds the headers and one copy block only.
#include "codec/layout_rewrite.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/result_codes.h"
#include "format/ani_records.h"
#include "write/stream_cursor.h"

namespace Nimbrel::Kernel::Codecs {

namespace {

constexpr uint32_t FOURCC_INFO = FourCC('I', 'N', 'F', 'O');
constexpr uint32_t kCopyBlock = 256 * 1024;

// A piece of the new file: nLength bytes of the original from nFrom, or the bytes given. bSame:
// the original holds exactly these bytes where the piece lands.
struct Piece {
    int64_t nFrom = -1;
    int64_t nLength = 0;
    std::vector<uint8_t> bytes;
    bool bSame = false;
    bool bPageStream = false;  // copied from the new page's stream, not the original
    // Bytes of a copy replaced on the way, in order of their offsets in the piece.
    struct Patch {
        int64_t nAt = 0;
        uint8_t bytes[4] = {};
        uint8_t uCount = 0;
    };
    std::vector<Patch> patches;
};

struct Layout {
    std::vector<Piece> pieces;
    int64_t nLength = 0;
    int64_t nTrailingAt = -1;  // where the trailing chunks start in the new file
    size_t uJoinFrom = 0;      // copies join the pieces from this one on only
};

std::string CodeText(uint32_t uId) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(uId >> (8 * i));
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return "'" + text + "'";
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t u) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A copy of nLength bytes from nFrom; one that goes on where the last copy ended joins it, so
// that the pieces of a file in order are a few, not one per page. Returns where the bytes start
// in the piece that holds them.
int64_t Copy(Layout& layout, int64_t nFrom, int64_t nLength) {
    if (layout.pieces.size() > layout.uJoinFrom) {
        Piece& last = layout.pieces.back();
        if (last.nFrom >= 0 && !last.bPageStream && last.nFrom + last.nLength == nFrom) {
            const int64_t nAt = last.nLength;
            last.nLength += nLength;
            last.bSame = last.bSame && nFrom == layout.nLength;
            layout.nLength += nLength;
            return nAt;
        }
    }
    Piece piece;
    piece.nFrom = nFrom;
    piece.nLength = nLength;
    piece.bSame = nFrom == layout.nLength;
    layout.pieces.push_back(std::move(piece));
    layout.nLength += nLength;
    return 0;
}

void Literal(Layout& layout, std::vector<uint8_t> bytes, bool bSameWhereItLands) {
    Piece piece;
    piece.nLength = static_cast<int64_t>(bytes.size());
    piece.bytes = std::move(bytes);
    piece.bSame = bSameWhereItLands;
    layout.nLength += piece.nLength;
    layout.pieces.push_back(std::move(piece));
}

bool Whole(const FileMap& map, const MapChunk& chunk) {
    return chunk.nOffset + 8 + int64_t{chunk.uSize} <= map.nLength;
}

bool HasFinding(const FileMap& map, const char* pszCode) {
    for (const MapFinding& finding : map.findings) {
        if (std::strcmp(finding.pszCode, pszCode) == 0) return true;
    }
    return false;
}

// A table of exactly nSteps entries: the file's own, and where it holds fewer, the time (or the
// page) a load gives a step that has none.
std::vector<uint8_t> Table(uint32_t uId, const MapTable& table, int64_t nSteps, uint32_t uFill) {
    std::vector<uint8_t> bytes;
    PutU32(bytes, uId);
    PutU32(bytes, static_cast<uint32_t>(4 * nSteps));
    for (int64_t i = 0; i < nSteps; ++i) {
        const size_t k = static_cast<size_t>(i);
        PutU32(bytes, k < table.entries.size() ? table.entries[k] : uFill);
    }
    return bytes;
}

// The steps the new file counts: those a player shows, never more than the file holds. Without
// a seq table a step beyond the pages kept and the rate entries shows no page: it goes with the
// cut-short pages that are dropped.
int64_t StepsKept(const FileMap& map) {
    if (map.anih.nSteps <= 0) return 0;
    int64_t nSteps = static_cast<int64_t>(map.steps.size());
    if (!map.seq.bPresent) {
        int64_t nWhole = 0;
        for (const MapPage& page : map.pages) nWhole += page.bWhole ? 1 : 0;
        const int64_t nRate = static_cast<int64_t>(map.rate.entries.size());
        const int64_t nBound = nWhole > nRate ? nWhole : nRate;
        if (nSteps > nBound) nSteps = nBound;
    }
    return nSteps;
}

// The counts, tables and frames of the new file once the changes are made.
struct Edited {
    int32_t nFrames = 0;
    int32_t nSteps = 0;
    uint32_t bfAttributes = 0;
    uint32_t uDispRate = 0;
    bool bRate = false;
    std::vector<uint32_t> rate;
    bool bSeq = false;
    std::vector<uint32_t> seq;
    int64_t nInsertAt = -1;  // the map's page (from 0) the new page goes before; all: after all
    int64_t nReplace = -1;   // the map's page (from 0) the new page takes the place of
    int64_t nRemove = -1;    // the map's page (from 0) that goes
    int64_t nPageFrom = 0;   // the new page's chunk in its stream
    uint32_t uPageSize = 0;
};

// Signed counts change with wrapping arithmetic, as in the in-place edits.
int32_t Plus(int32_t n, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(d));
}

// The page edit on the steps, as the in-place save makes it: both counts up by one, the added
// step at the page's number (after the last step when there is no such step), its rate entry
// given, and in the seq table every page at or after that step's index one further on.
int32_t InsertSteps(int32_t nEditPage, uint32_t uAddedJiffies, Edited& e) {
    if (e.nFrames == INT32_MAX || e.nSteps == INT32_MAX) return RESULT_BAD_FORMAT;
    const int32_t nOldFrames = e.nFrames;
    e.nFrames = Plus(e.nFrames, 1);
    e.nSteps = Plus(e.nSteps, 1);
    const int32_t nWanted = nEditPage >= 1 ? nEditPage : nOldFrames + 1;
    const int32_t nPosition = (nWanted < 1 || nWanted > e.nSteps) ? e.nSteps : nWanted;
    const int32_t p = nPosition - 1;
    const size_t uAt = static_cast<size_t>(p);
    if (e.bRate) e.rate.insert(e.rate.begin() + static_cast<std::ptrdiff_t>(uAt), uAddedJiffies);
    if (e.bSeq) {
        const auto renumber = [p](uint32_t u) {
            const int32_t v = static_cast<int32_t>(u);
            return static_cast<uint32_t>(v >= p ? Plus(v, 1) : v);
        };
        std::vector<uint32_t> seq;
        seq.reserve(e.seq.size() + 1);
        for (size_t i = 0; i < e.seq.size(); ++i) {
            if (i == uAt) seq.push_back(static_cast<uint32_t>(p));
            seq.push_back(renumber(e.seq[i]));
        }
        if (uAt == e.seq.size()) seq.push_back(static_cast<uint32_t>(p));
        e.seq = std::move(seq);
    }
    return RESULT_SUCCESS;
}

// The page deletion on the steps: with a seq table every step showing the page goes and later
// pages move one down (an entry naming no page stays); without one the page's own step goes
// (the last when there is none); one step showing page 1 stays when none would.
void RemoveSteps(int32_t nPage, Edited& e) {
    const int64_t nOldFrames = e.nFrames;
    e.nFrames = Plus(e.nFrames, -1);
    if (!e.bRate && !e.bSeq) {
        if (e.nSteps > 0) e.nSteps -= 1;
        return;
    }
    const int64_t d = int64_t{nPage} - 1;
    const int64_t nSteps = e.nSteps;
    std::vector<size_t> kept;
    for (int64_t i = 0; i < nSteps; ++i) {
        const bool bKeep = e.bSeq ? int64_t{static_cast<int32_t>(e.seq[size_t(i)])} != d
                                  : i != (d < nSteps ? d : nSteps - 1);
        if (bKeep) kept.push_back(size_t(i));
    }
    const bool bOnlyFirst = kept.empty();
    if (bOnlyFirst) kept.push_back(0);
    std::vector<uint32_t> rate, seq;
    for (const size_t i : kept) {
        if (e.bRate) rate.push_back(e.rate[i]);
        if (e.bSeq) {
            const int32_t v = static_cast<int32_t>(e.seq[i]);
            seq.push_back(bOnlyFirst ? 0u
                                     : static_cast<uint32_t>(v > d && v < nOldFrames ? v - 1 : v));
        }
    }
    e.rate = std::move(rate);
    e.seq = std::move(seq);
    e.nSteps = static_cast<int32_t>(kept.size());
}

// A new sequence as the in-place sequence edit sets it.
int32_t SetSequence(const std::vector<int32_t>& entries, Edited& e) {
    constexpr size_t kMaxEntries = size_t{1} << 28;
    if (entries.size() > kMaxEntries) return RESULT_FAILURE;
    for (const int32_t v : entries) {
        if (v < 0 || v >= e.nFrames) return RESULT_PAGE_NOT_FOUND;
    }
    const bool bSeq = !entries.empty();
    const size_t uNewSteps = bSeq ? entries.size() : static_cast<size_t>(e.nFrames);
    if (uNewSteps > kMaxEntries) return RESULT_BAD_FORMAT;
    if (e.bRate) {
        // Each page's time at its first old step; a page no old step showed gets iDispRate.
        const size_t uFrames = static_cast<size_t>(e.nFrames);
        std::vector<uint32_t> pageRate(uFrames, 0);
        std::vector<bool> known(uFrames, false);
        for (size_t i = 0; i < e.rate.size(); ++i) {
            const uint32_t uPage = e.bSeq ? e.seq[i] : static_cast<uint32_t>(i);
            if (uPage < uFrames && !known[uPage]) {
                known[uPage] = true;
                pageRate[uPage] = e.rate[i];
            }
        }
        std::vector<uint32_t> rate(uNewSteps);
        for (size_t i = 0; i < uNewSteps; ++i) {
            const size_t uPage = bSeq ? static_cast<size_t>(entries[i]) : i;
            rate[i] = known[uPage] ? pageRate[uPage] : e.uDispRate;
        }
        e.rate = std::move(rate);
    }
    e.bSeq = bSeq;
    e.seq.assign(entries.begin(), entries.end());
    e.bfAttributes = bSeq ? (e.bfAttributes | 2u) : (e.bfAttributes & ~2u);
    e.nSteps = static_cast<int32_t>(uNewSteps);
    return RESULT_SUCCESS;
}

void Refuse(LayoutPlan& plan, std::string code, std::string text) {
    plan.bRefused = true;
    plan.refusalCode = std::move(code);
    plan.refusalText = std::move(text);
}

// Judges the map and lays out the new file. The order is the one this codec writes and its
// in-place edits take: RIFF ACON, the INFO list, anih, rate, seq, the frame list of every page
// (no pad bytes between frames, as the edits step from frame to frame by size), then any chunk
// no load reads, each with its pad byte.
// With pEdit (the changes' counts and tables, see EditChanges) the pieces carry the changes.
void Plan(const FileMap& map, bool bForEdit, LayoutPlan& plan, Layout& layout,
          const LayoutChanges* pChanges = nullptr, const Edited* pEdit = nullptr) {
    plan = LayoutPlan{};
    for (const MapFinding& finding : map.findings) {
        if (finding.bError) return Refuse(plan, finding.pszCode, finding.text);
    }
    if (!map.bAnih || map.nFrameList < 0) {
        return Refuse(plan, "no-frame-list", "no frame list where one must be");
    }
    // A frame past the counted ones whose directory stands behind its chunk: copied alone, it
    // would be no frame at all.
    for (size_t i = 0; i < map.pages.size(); ++i) {
        if (map.pages[i].bWhole && map.pages[i].uSize < SINGLE_IMAGE_OFFSET) {
            return Refuse(plan, "page-too-small",
                          "frame " + std::to_string(i + 1) + ": its chunk of " +
                              std::to_string(map.pages[i].uSize) +
                              " bytes cannot hold its resource's directory");
        }
    }
    if (map.anih.nFrames < 1 || map.anih.nSteps < 0) {
        return Refuse(plan, "anih-counts",
                      "the animation header counts " + std::to_string(map.anih.nFrames) +
                          " pages and " + std::to_string(map.anih.nSteps) + " steps");
    }

    // The steps a player shows are the steps the new file counts: never more than the file holds.
    const int64_t nSteps = StepsKept(map);
    int64_t nPagesEnd = map.nFrameList + 12;
    for (const MapPage& page : map.pages) {
        nPagesEnd = page.nChunkOffset + 8 + int64_t{page.uSize};
    }
    const int64_t nListEnd = map.nFrameList + 8 + int64_t{map.uFrameListSize};
    const int64_t nFramesEnd = nListEnd > nPagesEnd ? nListEnd : nPagesEnd;

    Literal(layout, std::vector<uint8_t>(12), true);  // RIFF ACON; its size once it is known
    const MapChunk* pInfo = nullptr;
    for (const MapChunk& chunk : map.chunks) {
        if (chunk.uListType == FOURCC_INFO && chunk.nOffset < map.nAnih && Whole(map, chunk)) {
            pInfo = &chunk;
            break;
        }
    }
    if (pInfo == nullptr) {
        for (const MapChunk& chunk : map.chunks) {
            if (chunk.uListType == FOURCC_INFO && chunk.nOffset >= nFramesEnd &&
                Whole(map, chunk)) {
                pInfo = &chunk;
                plan.changes.push_back("the INFO list moved before the animation header");
                break;
            }
        }
    }
    // The load steps over the list before anih by its size alone: no pad byte after it.
    if (pInfo) Copy(layout, pInfo->nOffset, 8 + int64_t{pInfo->uSize});

    {
        std::vector<uint8_t> anih;
        MapHeader header = map.anih;
        header.ckID = FOURCC_anih;
        header.ckSize = 36;
        header.nSteps = static_cast<int32_t>(nSteps);
        if (pEdit) {
            header.nFrames = pEdit->nFrames;
            header.nSteps = pEdit->nSteps;
            header.bfAttributes = pEdit->bfAttributes;
            header.iDispRate = pEdit->uDispRate;
        }
        anih.resize(sizeof header);
        std::memcpy(anih.data(), &header, sizeof header);
        Literal(layout, std::move(anih),
                map.nAnih == layout.nLength && map.anih.ckSize == 36 && nSteps == map.anih.nSteps);
        if (map.anih.ckSize != 36) {
            plan.changes.push_back("the animation header's size set to 36");
        }
        if (nSteps != map.anih.nSteps) {
            plan.changes.push_back("nSteps set to " + std::to_string(nSteps) +
                                   ", the steps the file holds");
        }
    }
    const auto table = [&](uint32_t uId, const MapTable& t, uint32_t uFill, const char* pszName) {
        if (!t.bPresent) return;
        const bool bSame = t.nOffset == layout.nLength && int64_t{t.uSize} == 4 * nSteps &&
                           static_cast<int64_t>(t.entries.size()) == nSteps;
        if (t.bAfterList) {
            plan.changes.push_back(std::string("the ") + pszName +
                                   " table moved before the frame list");
        } else if (int64_t{t.uSize} != 4 * nSteps) {
            plan.changes.push_back(std::string("the ") + pszName + " table sized to " +
                                   std::to_string(nSteps) + " steps");
        }
        Literal(layout, Table(uId, t, nSteps, uFill), bSame);
    };
    if (pEdit) {
        // The tables the changes give, each with exactly nSteps entries.
        const auto edited = [&](uint32_t uId, const std::vector<uint32_t>& entries) {
            std::vector<uint8_t> bytes;
            PutU32(bytes, uId);
            PutU32(bytes, static_cast<uint32_t>(4 * entries.size()));
            for (const uint32_t u : entries) PutU32(bytes, u);
            Literal(layout, std::move(bytes), false);
        };
        if (pEdit->bRate) edited(FOURCC_rate, pEdit->rate);
        if (pEdit->bSeq) edited(FOURCC_seq, pEdit->seq);
    } else {
        table(FOURCC_rate, map.rate, map.anih.iDispRate, "rate");
        table(FOURCC_seq, map.seq, 0, "seq");
    }

    // The frame list: every page the search counts, each chunk byte for byte, an odd one with
    // its pad byte as RIFF readers step (gdk-pixbuf among them); the form for the in-place
    // edits has none, as they step from frame to frame by size alone.
    const bool bPadFrames = !bForEdit;
    int64_t nFrameBytes = 4;
    int64_t nPadsAdded = 0, nPadsTaken = 0;
    std::vector<int8_t> padOf(map.pages.size(), 0);  // 1: copied, 2: added
    for (size_t i = 0; i < map.pages.size(); ++i) {
        const MapPage& page = map.pages[i];
        if (!page.bWhole) continue;
        nFrameBytes += 8 + int64_t{page.uSize};
        const int64_t nEnd = page.nChunkOffset + 8 + int64_t{page.uSize};
        const bool bHasPad = i + 1 < map.pages.size()
                                 ? map.pages[i + 1].nChunkOffset == nEnd + 1
                                 : nListEnd == nEnd + 1 && nEnd + 1 <= map.nLength;
        if ((page.uSize & 1) == 0) continue;
        if (bPadFrames) {
            padOf[i] = bHasPad ? 1 : 2;
            nPadsAdded += bHasPad ? 0 : 1;
            nFrameBytes += 1;
        } else if (bHasPad) {
            ++nPadsTaken;
        }
    }
    // The page edit: the new page's chunk (with a pad byte when odd) in, the old one out.
    const int64_t nNewPage = pEdit && (pEdit->nInsertAt >= 0 || pEdit->nReplace >= 0)
                                 ? 8 + int64_t{pEdit->uPageSize} + (pEdit->uPageSize & 1 ? 1 : 0)
                                 : 0;
    const auto framed = [&](int64_t i) {
        const MapPage& page = map.pages[size_t(i)];
        return 8 + int64_t{page.uSize} + (padOf[size_t(i)] != 0 ? 1 : 0);
    };
    if (pEdit && pEdit->nInsertAt >= 0) nFrameBytes += nNewPage;
    if (pEdit && pEdit->nReplace >= 0) nFrameBytes += nNewPage - framed(pEdit->nReplace);
    if (pEdit && pEdit->nRemove >= 0) nFrameBytes -= framed(pEdit->nRemove);
    const bool bLastPad =
        !map.pages.empty() && (map.pages.back().uSize & 1) != 0 && nListEnd == nPagesEnd + 1;
    if (nFrameBytes > UINT32_MAX || map.nLength > UINT32_MAX) {
        return Refuse(plan, "too-large", "the file is larger than a RIFF form can hold");
    }
    {
        std::vector<uint8_t> list;
        PutU32(list, FOURCC_LIST);
        PutU32(list, static_cast<uint32_t>(nFrameBytes));
        PutU32(list, FOURCC_fram);
        const bool bSame =
            map.nFrameList == layout.nLength && int64_t{map.uFrameListSize} == nFrameBytes;
        // A size the pads or the bytes left in the list account for is said as those.
        if (int64_t{map.uFrameListSize} != nFrameBytes - nPadsAdded + nPadsTaken &&
            !HasFinding(map, "bytes-in-list")) {
            plan.changes.push_back("the frame list's size set to " + std::to_string(nFrameBytes));
        }
        Literal(layout, std::move(list), bSame);
    }
    const auto newPage = [&]() {
        Piece piece;
        piece.nFrom = pEdit->nPageFrom;
        piece.nLength = 8 + int64_t{pEdit->uPageSize};
        piece.bPageStream = true;
        layout.nLength += piece.nLength;
        layout.pieces.push_back(std::move(piece));
        if ((pEdit->uPageSize & 1) && bPadFrames) Literal(layout, {0}, false);
    };
    for (size_t i = 0; i < map.pages.size(); ++i) {
        const MapPage& page = map.pages[i];
        if (pEdit && pEdit->nInsertAt == int64_t(i)) newPage();
        if (!page.bWhole) {
            plan.dropped.push_back("page " + std::to_string(i + 1) +
                                   ", past nFrames and cut short");
            continue;
        }
        if (pEdit && (pEdit->nReplace == int64_t(i) || pEdit->nRemove == int64_t(i))) {
            if (pEdit->nReplace == int64_t(i)) newPage();
            continue;
        }
        const int64_t nAt = Copy(layout, page.nChunkOffset, 8 + int64_t{page.uSize});
        if (pChanges && pChanges->bHotspot &&
            (pChanges->nHotspotPage == 0 || size_t(pChanges->nHotspotPage) == i + 1)) {
            // A cursor resource (type 2) with the hotspot in every entry of its directory.
            Piece& piece = layout.pieces.back();
            piece.patches.push_back({nAt + 8 + 2, {2, 0}, 2});
            const uint8_t spot[4] = {
                uint8_t(pChanges->uHotspotX), uint8_t(pChanges->uHotspotX >> 8),
                uint8_t(pChanges->uHotspotY), uint8_t(pChanges->uHotspotY >> 8)};
            for (size_t k = 0; k < page.images.size(); ++k) {
                piece.patches.push_back(
                    {nAt + 8 + 6 + 16 * int64_t(k) + 4, {spot[0], spot[1], spot[2], spot[3]}, 4});
            }
            piece.bSame = false;
        }
        if (padOf[i] == 1) Copy(layout, page.nChunkOffset + 8 + int64_t{page.uSize}, 1);
        if (padOf[i] == 2) Literal(layout, {0}, false);
    }
    if (pEdit && pEdit->nInsertAt == int64_t(map.pages.size())) newPage();
    if (nPadsAdded > 0) {
        plan.changes.push_back("a pad byte added after " + std::to_string(nPadsAdded) +
                               (nPadsAdded == 1 ? " odd-sized frame" : " odd-sized frames"));
    }
    if (HasFinding(map, "bytes-in-list") && !bLastPad) {
        const int64_t nLeft = (nListEnd < map.nLength ? nListEnd : map.nLength) - nPagesEnd;
        plan.dropped.push_back(std::to_string(nLeft) + (nLeft == 1 ? " byte" : " bytes") +
                               " in the frame list after the last frame");
    }

    // Chunks no load reads: kept, after the frame list, in their order.
    layout.nTrailingAt = layout.nLength;
    layout.uJoinFrom = layout.pieces.size();  // the trailing chunks start a piece of their own
    for (const MapChunk& chunk : map.chunks) {
        const bool bFrameRegion = chunk.nOffset >= map.nFrameList && chunk.nOffset < nFramesEnd;
        if (&chunk == pInfo || chunk.nOffset == map.nAnih || bFrameRegion ||
            (map.rate.bPresent && chunk.nOffset == map.rate.nOffset) ||
            (map.seq.bPresent && chunk.nOffset == map.seq.nOffset)) {
            continue;
        }
        // A second table of a kind the new file has, or a second header: no load reads it. A
        // table the loads of these flags do not take stays, for readers that do.
        if ((chunk.uId == FOURCC_rate && map.rate.bPresent) ||
            (chunk.uId == FOURCC_seq && map.seq.bPresent) || chunk.uId == FOURCC_anih) {
            plan.dropped.push_back("a second " + CodeText(chunk.uId) +
                                   " chunk, which no load reads");
            continue;
        }
        if (!Whole(map, chunk)) {
            plan.dropped.push_back("the " + CodeText(chunk.uId) + " chunk, cut short");
            continue;
        }
        // A rate table the modern loads did not take: behind the frames they would take it.
        if (chunk.uId == FOURCC_rate && (map.uLoadFlags & LOAD_OPTION_MODERN_FRAMES) != 0) {
            plan.dropped.push_back("a 'rate' table where no load looks, which no load reads");
            continue;
        }
        // An icon chunk the page search did not take: behind the frames it would become a page.
        if (chunk.uId == FOURCC_icon) {
            plan.dropped.push_back("an 'icon' chunk outside the frame list, which no load shows");
            continue;
        }
        if (chunk.nOffset < map.nFrameList) {
            plan.changes.push_back("the " + CodeText(chunk.uId) +
                                   " chunk moved after the frame list");
        }
        plan.bTrailing = true;
        if (bForEdit) continue;
        Copy(layout, chunk.nOffset, 8 + int64_t{chunk.uSize});
        if (chunk.uSize & 1) {
            if (chunk.bPadSkipped) {
                Copy(layout, chunk.nOffset + 8 + int64_t{chunk.uSize}, 1);
            } else {
                Literal(layout, {0}, false);
                plan.changes.push_back("a pad byte added after the " + CodeText(chunk.uId) +
                                       " chunk");
            }
        }
    }
    if (HasFinding(map, "bytes-after-list")) {
        int64_t nEnd = 12;
        for (const MapChunk& chunk : map.chunks) {
            const int64_t n =
                chunk.nOffset + 8 + int64_t{chunk.uSize} + (chunk.bPadSkipped ? 1 : 0);
            if (n > nEnd) nEnd = n;
        }
        if (nEnd < map.nLength) {
            plan.dropped.push_back(std::to_string(map.nLength - nEnd) +
                                   " bytes after the last chunk, which no reader reads");
        }
    }

    // The RIFF header, now that the length is known.
    std::vector<uint8_t>& riff = layout.pieces.front().bytes;
    riff.clear();
    PutU32(riff, FOURCC_RIFF);
    PutU32(riff, static_cast<uint32_t>(layout.nLength - 8));
    PutU32(riff, FOURCC_ACON);
    bool bSame = true;
    for (const Piece& piece : layout.pieces) bSame = bSame && piece.bSame;
    if (int64_t{map.uRiffSize} != layout.nLength - 8) {
        if (HasFinding(map, "riff-size-off")) {
            plan.changes.push_back("the RIFF size set to " + std::to_string(layout.nLength - 8));
        }
        bSame = false;
    }
    plan.nLength = layout.nLength;
    plan.bCanonical = bSame && layout.nLength == map.nLength;
    bool bOdd = false;
    for (const MapPage& page : map.pages) bOdd = bOdd || (page.uSize & 1) != 0;
    plan.bEditableInPlace = plan.bCanonical && !bOdd && !plan.bTrailing;
    if (!plan.bCanonical && plan.changes.empty() && plan.dropped.empty()) {
        plan.changes.push_back("the chunks laid out again");
    }
}

}  // namespace

namespace {

// The new file's counts and tables from the map and the changes, each value checked against
// the file as the in-place edits check it (pages and steps that exist, a hotspot inside every
// image it goes to), in their order: the page edit, the sequence, the step times.
int32_t EditChanges(const FileMap& map, const LayoutChanges& changes, Edited& e) {
    const int64_t nKept = StepsKept(map);
    e.nFrames = map.anih.nFrames;
    e.nSteps = static_cast<int32_t>(nKept);
    e.bfAttributes = map.anih.bfAttributes;
    e.uDispRate = map.anih.iDispRate;
    e.bRate = map.rate.bPresent;
    e.bSeq = map.seq.bPresent;
    if (e.bRate) {
        e.rate.assign(
            map.rate.entries.begin(),
            map.rate.entries.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                           map.rate.entries.size(), static_cast<size_t>(nKept))));
        e.rate.resize(static_cast<size_t>(nKept), map.anih.iDispRate);
    }
    if (e.bSeq) {
        e.seq.assign(
            map.seq.entries.begin(),
            map.seq.entries.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                          map.seq.entries.size(), static_cast<size_t>(nKept))));
        e.seq.resize(static_cast<size_t>(nKept), 0);
    }
    int64_t nWhole = 0;
    while (size_t(nWhole) < map.pages.size() && map.pages[size_t(nWhole)].bWhole) ++nWhole;

    using PageEdit = LayoutChanges::PageEdit;
    const int32_t nPage = changes.nEditPage;
    if (changes.pageEdit == PageEdit::Insert || changes.pageEdit == PageEdit::Replace) {
        if (changes.pPageRedirects == nullptr || changes.pageSource == nullptr) {
            return RESULT_FAILURE;
        }
        FileMap page;
        const int32_t nMapped =
            fltMapFile(changes.pPageRedirects, changes.pageSource, map.uLoadFlags, page);
        if (nMapped != RESULT_SUCCESS) return nMapped;
        if (page.pages.size() != 1 || !page.pages[0].bWhole) return RESULT_FAILURE;
        e.nPageFrom = page.pages[0].nChunkOffset;
        e.uPageSize = page.pages[0].uSize;
    }
    if (changes.pageEdit == PageEdit::Insert) {
        // A page after the last one goes behind every chunk the search counts: with more of
        // them than nFrames it would land where no load reaches it, so such a file is refused.
        const bool bAtEnd = nPage < 1 || nPage > e.nFrames;
        if (bAtEnd && nWhole != e.nFrames) return RESULT_BAD_FORMAT;
        if (!bAtEnd && nPage > nWhole) return RESULT_BAD_FORMAT;
        e.nInsertAt = bAtEnd ? nWhole : nPage - 1;
        const int32_t nResult = InsertSteps(nPage, changes.uAddedJiffies, e);
        if (nResult != RESULT_SUCCESS) return nResult;
    } else if (changes.pageEdit == PageEdit::Replace) {
        int32_t nAt = (nPage < 1 || nPage > e.nFrames) ? e.nFrames : nPage;
        if (nAt < 1) nAt = 1;
        if (nAt > nWhole) return RESULT_BAD_FORMAT;
        e.nReplace = nAt - 1;
    } else if (changes.pageEdit == PageEdit::Delete) {
        if (nPage == 1 && e.nFrames == 1) return RESULT_ONLY_PAGE;
        if (nPage > e.nFrames || nPage <= 0) return RESULT_PAGE_NOT_FOUND;
        if (nPage > nWhole) return RESULT_BAD_FORMAT;
        if ((e.bRate || e.bSeq) && e.nSteps < 1) return RESULT_BAD_FORMAT;
        e.nRemove = nPage - 1;
        RemoveSteps(nPage, e);
    }
    if (changes.bSequence) {
        const int32_t nResult = SetSequence(changes.sequence, e);
        if (nResult != RESULT_SUCCESS) return nResult;
    }
    for (const auto& step : changes.stepJiffies) {
        if (step.first < 0 || step.first >= e.nSteps) return RESULT_STEP_NOT_FOUND;
    }
    if (!changes.stepJiffies.empty()) {
        // A file without a rate table gets one, its other steps keeping the time they had.
        if (!e.bRate) e.rate.assign(static_cast<size_t>(e.nSteps), e.uDispRate);
        e.bRate = true;
        for (const auto& step : changes.stepJiffies) e.rate[size_t(step.first)] = step.second;
    }
    if (changes.bDefaultRate) e.uDispRate = changes.uDefaultRate;
    if (!changes.bHotspot) return RESULT_SUCCESS;
    if (changes.nHotspotPage < 0 || size_t(changes.nHotspotPage) > map.pages.size()) {
        return RESULT_PAGE_NOT_FOUND;
    }
    for (size_t i = 0; i < map.pages.size(); ++i) {
        if (changes.nHotspotPage != 0 && size_t(changes.nHotspotPage) != i + 1) continue;
        for (const MapImage& image : map.pages[i].images) {
            if (!image.bKnown || changes.uHotspotX >= image.nWidth ||
                changes.uHotspotY >= image.nHeight) {
                return RESULT_BAD_HOTSPOT;
            }
        }
    }
    return RESULT_SUCCESS;
}

}  // namespace

void fltPlanLayout(const FileMap& map, LayoutPlan& plan) {
    Layout layout;
    Plan(map, false, plan, layout);
}

namespace {

// pPage: the stream of the pieces marked bPageStream (a new page's file).
int32_t WritePieces(KernelCodecsRedirects* pRedirects, FileHandle source, FileHandle target,
                    const std::vector<Piece>& pieces, int64_t nStartAt, bool bCut = true,
                    KernelCodecsRedirects* pSourceRedirects = nullptr,
                    const LayoutChanges* pPage = nullptr) {
    Editing::StreamCursor out(pRedirects, target);
    Editing::StreamCursor original(pSourceRedirects ? pSourceRedirects : pRedirects, source);
    Editing::StreamCursor page(pPage ? pPage->pPageRedirects : pRedirects,
                               pPage ? pPage->pageSource : source);
    if (!out.SeekTo(static_cast<uint64_t>(nStartAt))) return out.Failure();
    std::vector<uint8_t> block;
    // Copies of adjacent ranges go as one, so that the frames of a file already in order move
    // in whole blocks rather than one read and write each.
    std::vector<Piece> merged;
    for (const Piece& piece : pieces) {
        if (!merged.empty() && piece.nFrom >= 0 && merged.back().nFrom >= 0 &&
            merged.back().bPageStream == piece.bPageStream &&
            merged.back().nFrom + merged.back().nLength == piece.nFrom) {
            Piece& last = merged.back();
            for (Piece::Patch patch : piece.patches) {
                patch.nAt += last.nLength;
                last.patches.push_back(patch);
            }
            last.nLength += piece.nLength;
            continue;
        }
        merged.push_back(piece);
    }
    for (const Piece& piece : merged) {
        if (piece.nFrom < 0) {
            if (!out.WriteBytes(piece.bytes.data(), static_cast<uint32_t>(piece.bytes.size()))) {
                return out.Failure();
            }
            continue;
        }
        if (piece.bPageStream && pPage == nullptr) return RESULT_FAILURE;
        Editing::StreamCursor& in = piece.bPageStream ? page : original;
        if (!in.SeekTo(static_cast<uint64_t>(piece.nFrom))) return in.Failure();
        if (block.size() < kCopyBlock && int64_t(block.size()) < piece.nLength) {
            block.resize(piece.nLength < kCopyBlock ? static_cast<size_t>(piece.nLength)
                                                    : kCopyBlock);
        }
        size_t uPatch = 0;
        for (int64_t nLeft = piece.nLength; nLeft > 0;) {
            const uint32_t uTake = nLeft < int64_t(block.size())
                                       ? static_cast<uint32_t>(nLeft)
                                       : static_cast<uint32_t>(block.size());
            if (!in.ReadBytes(block.data(), uTake)) return in.Failure();
            const int64_t nDone = piece.nLength - nLeft;
            // Patches come in order of their offsets: those that reach this block.
            while (uPatch < piece.patches.size() &&
                   piece.patches[uPatch].nAt + piece.patches[uPatch].uCount <= nDone) {
                ++uPatch;
            }
            for (size_t k = uPatch; k < piece.patches.size(); ++k) {
                const auto& patch = piece.patches[k];
                if (patch.nAt >= nDone + int64_t(uTake)) break;
                for (size_t b = 0; b < patch.uCount; ++b) {
                    const int64_t nAt = patch.nAt + int64_t(b) - nDone;
                    if (nAt >= 0 && nAt < int64_t(uTake)) block[size_t(nAt)] = patch.bytes[b];
                }
            }
            if (!out.WriteBytes(block.data(), uTake)) return out.Failure();
            nLeft -= uTake;
        }
    }
    // What the target held beyond the new end goes.
    if (bCut && pRedirects->Write(target, nullptr, 0) != 0) return RESULT_WRITE_FAILED;
    return RESULT_SUCCESS;
}

}  // namespace

int32_t fltRewriteLayout(KernelCodecsRedirects* pRedirects, FileHandle source, FileHandle target,
                         uint32_t uLoadFlags, uint32_t uRewriteFlags, LayoutPlan& plan,
                         const LayoutChanges* pChanges) {
    plan = LayoutPlan{};
    if (pRedirects == nullptr || source == nullptr || target == nullptr) return RESULT_FAILURE;
    FileMap map;
    const int32_t nMapped = fltMapFile(pRedirects, source, uLoadFlags, map);
    if (nMapped != RESULT_SUCCESS) {
        Refuse(plan, "not-ani", "no RIFF ACON form");
        return nMapped;
    }
    return fltRewriteMapped(pRedirects, map, source, target, uRewriteFlags, plan, pChanges);
}

int32_t fltRewriteMapped(KernelCodecsRedirects* pRedirects, const FileMap& map, FileHandle source,
                         FileHandle target, uint32_t uRewriteFlags, LayoutPlan& plan,
                         const LayoutChanges* pChanges) {
    plan = LayoutPlan{};
    if (pRedirects == nullptr || source == nullptr || target == nullptr) return RESULT_FAILURE;
    Layout layout;
    const bool bForEdit = (uRewriteFlags & REWRITE_FLAG_FOR_EDIT) != 0;
    const bool bChanges = pChanges && !bForEdit;
    if (!bChanges) {
        Plan(map, bForEdit, plan, layout);
        if (plan.bRefused) return RESULT_BAD_FORMAT;
        return WritePieces(pRedirects, source, target, layout.pieces, 0);
    }
    // The plan told is the layout's alone; the pieces written carry the changes.
    {
        Layout plain;
        Plan(map, false, plan, plain);
    }
    if (plan.bRefused) return RESULT_BAD_FORMAT;
    Edited edited;
    const int32_t nChecked = EditChanges(map, *pChanges, edited);
    if (nChecked != RESULT_SUCCESS) return nChecked;
    LayoutPlan changed;
    Plan(map, false, changed, layout, pChanges, &edited);
    if (changed.bRefused) return RESULT_BAD_FORMAT;
    return WritePieces(pRedirects, source, target, layout.pieces, 0, true, nullptr, pChanges);
}

namespace {

// Gives every odd frame of the edit form its pad byte, from the last frame to the first, so
// that each moves once and only forwards over bytes already moved; the frame list's size
// follows. The frames must run to the end of the file, as the in-place edits leave them.
int32_t PadFrames(KernelCodecsRedirects* pRedirects, FileHandle target, uint32_t uLoadFlags) {
    FileMap map;
    const int32_t nMapped = fltMapFile(pRedirects, target, uLoadFlags, map);
    if (nMapped != RESULT_SUCCESS) return nMapped;
    if (map.nFrameList < 0 || map.pages.empty()) return RESULT_BAD_FORMAT;
    int64_t nOdd = 0;
    for (const MapPage& page : map.pages) nOdd += page.uSize & 1;
    const MapPage& last = map.pages.back();
    if (last.nChunkOffset + 8 + int64_t{last.uSize} != map.nLength) return RESULT_BAD_FORMAT;
    if (nOdd == 0) return RESULT_SUCCESS;
    if (int64_t{map.uFrameListSize} + nOdd > UINT32_MAX) return RESULT_BAD_FORMAT;
    Editing::StreamCursor cursor(pRedirects, target);
    std::vector<uint8_t> block(kCopyBlock);
    int64_t nShift = nOdd;
    for (size_t i = map.pages.size(); i-- > 0;) {
        const MapPage& page = map.pages[i];
        const int64_t nLength = 8 + int64_t{page.uSize};
        if (page.uSize & 1) {
            // The pad lands right behind the frame's new place.
            const uint8_t zero = 0;
            if (!cursor.SeekTo(static_cast<uint64_t>(page.nChunkOffset + nShift + nLength - 1)) ||
                !cursor.WriteBytes(&zero, 1)) {
                return cursor.Failure();
            }
            --nShift;
        }
        if (nShift == 0) break;
        for (int64_t nLeft = nLength; nLeft > 0;) {
            const uint32_t uTake = nLeft < kCopyBlock ? static_cast<uint32_t>(nLeft) : kCopyBlock;
            const int64_t nFrom = page.nChunkOffset + nLeft - uTake;
            if (!cursor.SeekTo(static_cast<uint64_t>(nFrom)) ||
                !cursor.ReadBytes(block.data(), uTake) ||
                !cursor.SeekTo(static_cast<uint64_t>(nFrom + nShift)) ||
                !cursor.WriteBytes(block.data(), uTake)) {
                return cursor.Failure();
            }
            nLeft -= uTake;
        }
    }
    uint8_t size[4];
    const uint32_t uList = static_cast<uint32_t>(int64_t{map.uFrameListSize} + nOdd);
    std::memcpy(size, &uList, 4);
    if (!cursor.SeekTo(static_cast<uint64_t>(map.nFrameList + 4)) || !cursor.WriteBytes(size, 4)) {
        return cursor.Failure();
    }
    return RESULT_SUCCESS;
}

}  // namespace

int32_t fltFinishEdit(KernelCodecsRedirects* pRedirects, FileHandle source, FileHandle target,
                      uint32_t uLoadFlags) {
    if (pRedirects == nullptr || source == nullptr || target == nullptr) return RESULT_FAILURE;
    int32_t nResult = PadFrames(pRedirects, target, uLoadFlags);
    if (nResult != RESULT_SUCCESS) return nResult;
    FileMap map;
    nResult = fltMapFile(pRedirects, source, uLoadFlags, map);
    if (nResult != RESULT_SUCCESS) return nResult;
    LayoutPlan plan;
    Layout whole;
    Plan(map, false, plan, whole);
    if (plan.bRefused) return RESULT_BAD_FORMAT;
    std::vector<Piece> trailing;
    int64_t nAt = 0;
    for (Piece& piece : whole.pieces) {
        if (nAt >= whole.nTrailingAt) trailing.push_back(std::move(piece));
        nAt += piece.nLength;
    }
    Editing::StreamCursor out(pRedirects, target);
    uint64_t uEnd = 0;
    if (!out.SeekToEnd(uEnd)) return out.Failure();
    if (!trailing.empty()) {
        nResult = WritePieces(pRedirects, source, target, trailing, static_cast<int64_t>(uEnd));
        if (nResult != RESULT_SUCCESS) return nResult;
        if (!out.SeekToEnd(uEnd)) return out.Failure();
    }
    if (uEnd > UINT32_MAX + uint64_t{8}) return RESULT_BAD_FORMAT;
    uint8_t size[4];
    const uint32_t uRiff = static_cast<uint32_t>(uEnd - 8);
    std::memcpy(size, &uRiff, 4);
    if (!out.SeekTo(4) || !out.WriteBytes(size, 4)) return out.Failure();
    return RESULT_SUCCESS;
}

int32_t AnimationWriter::Begin(KernelCodecsRedirects* pRedirects, FileHandle target,
                               const MapHeader& anih, int32_t nPages,
                               const std::vector<uint32_t>* pRate, const std::vector<int32_t>* pSeq,
                               const std::vector<uint8_t>* pInfo) {
    pRedirects_ = pRedirects;
    target_ = target;
    nPages_ = nPages;
    nAdded_ = 0;
    nFailed_ = 0;
    if (pRedirects == nullptr || target == nullptr || nPages < 1) return nFailed_ = RESULT_FAILURE;
    const size_t uSteps = pSeq ? pSeq->size() : static_cast<size_t>(nPages);
    if ((pRate && pRate->size() != uSteps) || uSteps > INT32_MAX / 4) {
        return nFailed_ = RESULT_FAILURE;
    }
    std::vector<uint8_t> head;
    PutU32(head, FOURCC_RIFF);
    PutU32(head, 0);  // set by Finish
    PutU32(head, FOURCC_ACON);
    if (pInfo) {
        // A list whose size field is not its own length would hide the header behind it.
        const size_t uInfo = pInfo->size();
        if (uInfo < 12 || (uInfo & 1) || uInfo > UINT32_MAX / 2 ||
            ReadU32(pInfo->data()) != FOURCC_LIST || ReadU32(pInfo->data() + 4) != uInfo - 8 ||
            ReadU32(pInfo->data() + 8) != FOURCC_INFO) {
            return nFailed_ = RESULT_FAILURE;
        }
        head.insert(head.end(), pInfo->begin(), pInfo->end());
    }
    MapHeader header = anih;
    header.ckID = FOURCC_anih;
    header.ckSize = 36;
    header.nFrames = nPages;
    header.nSteps = static_cast<int32_t>(uSteps);
    header.bfAttributes = pSeq ? (header.bfAttributes | 2u) : (header.bfAttributes & ~2u);
    const size_t uHeaderAt = head.size();
    head.resize(uHeaderAt + sizeof header);
    std::memcpy(head.data() + uHeaderAt, &header, sizeof header);
    if (pRate) {
        PutU32(head, FOURCC_rate);
        PutU32(head, static_cast<uint32_t>(4 * uSteps));
        for (const uint32_t u : *pRate) PutU32(head, u);
    }
    if (pSeq) {
        PutU32(head, FOURCC_seq);
        PutU32(head, static_cast<uint32_t>(4 * uSteps));
        for (const int32_t n : *pSeq) PutU32(head, static_cast<uint32_t>(n));
    }
    nListAt_ = static_cast<int64_t>(head.size());
    PutU32(head, FOURCC_LIST);
    PutU32(head, 0);  // set by Finish
    PutU32(head, FOURCC_fram);
    Editing::StreamCursor out(pRedirects, target);
    if (!out.SeekTo(0) || !out.WriteBytes(head.data(), static_cast<uint32_t>(head.size()))) {
        return nFailed_ = out.Failure();
    }
    nAt_ = static_cast<int64_t>(head.size());
    return RESULT_SUCCESS;
}

int32_t AnimationWriter::AddPage(KernelCodecsRedirects* pSourceRedirects, FileHandle source,
                                 const FileMap& sourceMap, size_t uPage) {
    if (nFailed_ != 0) return nFailed_;
    if (uPage < 1 || uPage > sourceMap.pages.size() || nAdded_ >= nPages_) {
        return nFailed_ = RESULT_FAILURE;
    }
    const MapPage& page = sourceMap.pages[uPage - 1];
    if (!page.bWhole) return nFailed_ = RESULT_BAD_FORMAT;
    std::vector<Piece> pieces(1);
    pieces[0].nFrom = page.nChunkOffset;
    pieces[0].nLength = 8 + int64_t{page.uSize};
    if (page.uSize & 1) {
        Piece pad;
        pad.nLength = 1;
        pad.bytes = {0};
        pieces.push_back(pad);
    }
    const int64_t nLength = pieces[0].nLength + (page.uSize & 1);
    if (nAt_ + nLength > int64_t{UINT32_MAX}) return nFailed_ = RESULT_BAD_FORMAT;
    const int32_t nResult =
        WritePieces(pRedirects_, source, target_, pieces, nAt_, false, pSourceRedirects);
    if (nResult != RESULT_SUCCESS) return nFailed_ = nResult;
    nAt_ += nLength;
    ++nAdded_;
    return RESULT_SUCCESS;
}

int32_t AnimationWriter::Finish() {
    if (nFailed_ != 0) return nFailed_;
    if (nAdded_ != nPages_) return nFailed_ = RESULT_FAILURE;
    Editing::StreamCursor out(pRedirects_, target_);
    uint8_t size[4];
    const uint32_t uList = static_cast<uint32_t>(nAt_ - nListAt_ - 8);
    std::memcpy(size, &uList, 4);
    if (!out.SeekTo(static_cast<uint64_t>(nListAt_ + 4)) || !out.WriteBytes(size, 4)) {
        return nFailed_ = out.Failure();
    }
    const uint32_t uRiff = static_cast<uint32_t>(nAt_ - 8);
    std::memcpy(size, &uRiff, 4);
    if (!out.SeekTo(4) || !out.WriteBytes(size, 4)) return nFailed_ = out.Failure();
    if (!out.SeekTo(static_cast<uint64_t>(nAt_))) return nFailed_ = out.Failure();
    if (pRedirects_->Write(target_, nullptr, 0) != 0) return nFailed_ = RESULT_WRITE_FAILED;
    return RESULT_SUCCESS;
}

}  // namespace Nimbrel::Kernel::Codecs
