// Exact palettes and median cut.
#include "tools/images/colour_palette.h"

#include <algorithm>

namespace anitool {

namespace {

// Turns a list of pixel colours into a palette and one palette index per pixel. The distinct
// colours are counted in sorted order. When they fit, that list is the palette; otherwise Measure
// and the split loop cut them into boxes, and each box is averaged into one palette entry. A
// sorted copy of the colours and a parallel array of their palette indices outlive the cutting,
// because cutting reorders the entries. Storing an index and looking one up both use binary search
// on that sorted copy, so it must not change.
struct Entry {
    uint32_t uColour;
    uint32_t uCount;
};

// Channel 0 is the top byte of the three: for 0x102030, channel 1 shifts by 8 and gives 0x20.
int32_t Channel(uint32_t uColour, int32_t nChannel) {
    return static_cast<int32_t>((uColour >> (16 - 8 * nChannel)) & 0xFF);
}

struct Box {
    size_t begin, end;  ///< range of the entries
    int32_t nWidestChannel = 0;
    int32_t nWidestRange = 0;
};

void Measure(const std::vector<Entry>& entries, Box& box) {
    int32_t aLow[3] = {255, 255, 255}, aHigh[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            aLow[c] = std::min(aLow[c], Channel(entries[i].uColour, c));
            aHigh[c] = std::max(aHigh[c], Channel(entries[i].uColour, c));
        }
    }
    // Starting below zero lets a box of one colour, whose ranges are all 0, still record range 0
    // and channel 0. The strict comparison gives a tie to the lower channel.
    box.nWidestRange = -1;
    for (int32_t c = 0; c < 3; ++c) {
        if (aHigh[c] - aLow[c] > box.nWidestRange) {
            box.nWidestRange = aHigh[c] - aLow[c];
            box.nWidestChannel = c;
        }
    }
}

}  // namespace

IndexedColours IndexColours(const std::vector<uint32_t>& colours, int32_t nMaxColours) {
    IndexedColours out;
    // The colours counted by sorting a copy, not in a hash map: 4 bytes a pixel at most (a map
    // of a frame of many colours took tens of bytes for each).
    std::vector<uint32_t> sorted(colours);
    std::sort(sorted.begin(), sorted.end());
    std::vector<Entry> entries;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        entries.push_back({sorted[i], uint32_t(j - i)});
        i = j;
    }
    // Assigning an empty vector gives the buffer back before the index tables are built; clear()
    // would keep its capacity.
    sorted = std::vector<uint32_t>();
    // Each entry's palette index, by the entries' first order (colour order, for a stable
    // palette): median cut below reorders them.
    std::vector<uint32_t> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries) order.push_back(entry.uColour);
    std::vector<uint8_t> indexOf(entries.size(), 0);
    // The colour must be one of those in order, since lower_bound gives its exact position only
    // then.
    const auto setIndex = [&](uint32_t uColour, uint8_t uIndex) {
        indexOf[size_t(std::lower_bound(order.begin(), order.end(), uColour) - order.begin())] =
            uIndex;
    };
    if (entries.size() <= size_t(nMaxColours)) {
        for (const Entry& entry : entries) {
            setIndex(entry.uColour, static_cast<uint8_t>(out.palette.size()));
            out.palette.push_back(entry.uColour);
        }
    } else {
        std::vector<Box> boxes{Box{0, entries.size()}};
        Measure(entries, boxes[0]);
        while (boxes.size() < size_t(nMaxColours)) {
            auto widest = std::max_element(
                boxes.begin(), boxes.end(),
                [](const Box& a, const Box& b) { return a.nWidestRange < b.nWidestRange; });
            if (widest->nWidestRange <= 0) break;  // every box is one colour
            // Copied, because the box's own slot is overwritten by its first half below.
            Box box = *widest;
            const int32_t c = box.nWidestChannel;
            std::sort(entries.begin() + long(box.begin), entries.begin() + long(box.end),
                      [c](const Entry& a, const Entry& b) {
                          return Channel(a.uColour, c) < Channel(b.uColour, c);
                      });
            uint64_t uTotal = 0;
            for (size_t i = box.begin; i < box.end; ++i) uTotal += entries[i].uCount;
            // The first entry past half the pixels, with at least one entry on each side.
            size_t uSplit = box.begin + 1;
            // Counts 5, 1, 1, 1 split after the first entry, as 5 * 2 already reaches 8. Counts 1,
            // 1, 1, 5 stop at the last entry and give boxes of three and one.
            uint64_t uSoFar = entries[box.begin].uCount;
            while (uSplit < box.end - 1 && uSoFar * 2 < uTotal) uSoFar += entries[uSplit++].uCount;
            Box first{box.begin, uSplit}, second{uSplit, box.end};
            Measure(entries, first);
            Measure(entries, second);
            *widest = first;
            // Added last, because growing the vector can move its elements and leave widest
            // dangling.
            boxes.push_back(second);
        }
        for (const Box& box : boxes) {
            uint64_t aSum[3] = {0, 0, 0}, uCount = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                for (int32_t c = 0; c < 3; ++c) {
                    aSum[c] += uint64_t(Channel(entries[i].uColour, c)) * entries[i].uCount;
                }
                uCount += entries[i].uCount;
                setIndex(entries[i].uColour, static_cast<uint8_t>(out.palette.size()));
            }
            uint32_t uMean = 0;
            // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2
            // = 3. No box is empty, so the divisor is never 0.
            for (int32_t c = 0; c < 3; ++c)
                uMean = (uMean << 8) | uint32_t((aSum[c] + uCount / 2) / uCount);
            out.palette.push_back(uMean);
        }
    }
    out.indices.reserve(colours.size());
    for (uint32_t uColour : colours) {
        out.indices.push_back(
            indexOf[size_t(std::lower_bound(order.begin(), order.end(), uColour) - order.begin())]);
    }
    return out;
}

}  // namespace anitool
