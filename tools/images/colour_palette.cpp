// Exact palettes and median cut.
#include "tools/images/colour_palette.h"

#include <algorithm>
#include <unordered_map>

namespace anitool {

namespace {

struct Entry {
    uint32_t uColour;
    uint32_t uCount;
};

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
    std::unordered_map<uint32_t, uint32_t> counts;
    for (uint32_t uColour : colours) ++counts[uColour];
    std::vector<Entry> entries;
    entries.reserve(counts.size());
    for (const auto& [uColour, uCount] : counts) entries.push_back({uColour, uCount});
    // A stable order, so that the same picture always gets the same palette.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.uColour < b.uColour; });

    std::unordered_map<uint32_t, uint8_t> indexOf;
    if (entries.size() <= size_t(nMaxColours)) {
        for (const Entry& entry : entries) {
            indexOf[entry.uColour] = static_cast<uint8_t>(out.palette.size());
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
            uint64_t uSoFar = entries[box.begin].uCount;
            while (uSplit < box.end - 1 && uSoFar * 2 < uTotal) uSoFar += entries[uSplit++].uCount;
            Box first{box.begin, uSplit}, second{uSplit, box.end};
            Measure(entries, first);
            Measure(entries, second);
            *widest = first;
            boxes.push_back(second);
        }
        for (const Box& box : boxes) {
            uint64_t aSum[3] = {0, 0, 0}, uCount = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                for (int32_t c = 0; c < 3; ++c) {
                    aSum[c] += uint64_t(Channel(entries[i].uColour, c)) * entries[i].uCount;
                }
                uCount += entries[i].uCount;
                indexOf[entries[i].uColour] = static_cast<uint8_t>(out.palette.size());
            }
            uint32_t uMean = 0;
            for (int32_t c = 0; c < 3; ++c)
                uMean = (uMean << 8) | uint32_t((aSum[c] + uCount / 2) / uCount);
            out.palette.push_back(uMean);
        }
    }
    out.indices.reserve(colours.size());
    for (uint32_t uColour : colours) out.indices.push_back(indexOf[uColour]);
    return out;
}

}  // namespace anitool
