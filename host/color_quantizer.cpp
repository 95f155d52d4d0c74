// Median-cut palette building and nearest-entry search.
#include "host/color_quantizer.h"

#include <algorithm>

namespace Nimbrel::Kernel {

namespace {

// The shift picks the byte: for 0x112233, axis 1 shifts by 8 and gives 0x22. Bits above the low 24
// are ignored.
inline int32_t Channel(uint32_t rgb, int32_t axis) {
    return static_cast<int32_t>((rgb >> (16 - 8 * axis)) & 0xFF);  // 0 red, 1 green, 2 blue
}

// Counting 0 as 1 keeps the weight of a non-empty box above zero, which MeanOf needs for its
// division.
inline uint64_t Weight(const ColorCount& color) {
    return color.uCount == 0 ? 1 : color.uCount;
}

struct Box {
    size_t begin = 0, end = 0;  // range of the colour array
    uint64_t weight = 0;
    int32_t axis = 0;   // channel of the widest spread
    int32_t range = 0;  // that spread
    uint64_t priority = 0;
};

// Covers the half-open range [begin, end) and measures it afresh, so a box built after a split
// carries nothing over from its parent.
Box MakeBox(const std::vector<ColorCount>& colors, size_t begin, size_t end) {
    Box box;
    box.begin = begin;
    box.end = end;
    int32_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        box.weight += Weight(colors[i]);
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t value = Channel(colors[i].uRgb, axis);
            low[axis] = std::min(low[axis], value);
            high[axis] = std::max(high[axis], value);
        }
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
        // Strictly greater, so on equal spreads the earlier channel keeps the box: red before
        // green before blue.
        if (high[axis] - low[axis] > box.range) {
            box.range = high[axis] - low[axis];
            box.axis = axis;
        }
    }
    // A box of one colour (range 0) can never be chosen for a split.
    box.priority = uint64_t(box.range) * uint64_t(box.range) * box.weight;
    return box;
}

RgbQuad MeanOf(const std::vector<ColorCount>& colors, const Box& box) {
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int32_t axis = 0; axis < 3; ++axis)
            sum[axis] += Weight(colors[i]) * Channel(colors[i].uRgb, axis);
    }
    // Adding half the weight rounds to nearest: values 10 and 20 with weights 3 and 1 sum to 50,
    // and (50 + 2) / 4 gives 13. The result cannot pass 255, so the cast loses nothing.
    auto mean = [&](int32_t axis) {
        return static_cast<uint8_t>((sum[axis] + box.weight / 2) / box.weight);
    };
    return RgbQuad{mean(0), mean(1), mean(2), 0};
}

}  // namespace

// The boxes always partition the array, so sorting inside one box leaves the others valid. The
// array is taken by value because that sorting reorders it.
std::vector<RgbQuad> MedianCutPalette(std::vector<ColorCount> colors, int32_t nMaxEntries) {
    std::vector<RgbQuad> palette;
    if (colors.empty() || nMaxEntries < 1) return palette;
    std::vector<Box> boxes;
    boxes.reserve(static_cast<size_t>(nMaxEntries));
    boxes.push_back(MakeBox(colors, 0, colors.size()));
    while (boxes.size() < static_cast<size_t>(nMaxEntries)) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.priority < b.priority;
        });
        if (widest->priority == 0) break;  // every box holds one colour
        // A copy, because *widest is overwritten with the lower half before box.end is needed for
        // the upper half.
        const Box box = *widest;
        auto first = colors.begin() + static_cast<std::ptrdiff_t>(box.begin);
        auto last = colors.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::sort(first, last, [axis = box.axis](const ColorCount& a, const ColorCount& b) {
            return Channel(a.uRgb, axis) < Channel(b.uRgb, axis);
        });
        // Weighted median along the axis, keeping at least one colour on each side.
        uint64_t below = 0;
        size_t cut = box.begin + 1;
        // Stopping before the last colour leaves it for the upper box. Weights 1, 1, 6 never reach
        // half of 8 within the loop, so the cut falls after the second colour; weights 5, 1, 1
        // stop at the first.
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            below += Weight(colors[i]);
            cut = i + 1;
            if (2 * below >= box.weight) break;
        }
        *widest = MakeBox(colors, box.begin, cut);
        boxes.push_back(MakeBox(colors, cut, box.end));
    }
    palette.reserve(boxes.size());
    for (const Box& box : boxes) palette.push_back(MeanOf(colors, box));
    return palette;
}

// A null palette or a count below 1 leaves the list empty. Each entry keeps its palette index,
// since sorting moves it.
NearestEntry::NearestEntry(const RgbQuad* aPalette, int32_t nCount) {
    for (int32_t i = 0; aPalette != nullptr && i < nCount; ++i) {
        byGreen_.push_back({aPalette[i].rgbRed, aPalette[i].rgbGreen, aPalette[i].rgbBlue, i});
    }
    std::sort(byGreen_.begin(), byGreen_.end(), [](const Entry& a, const Entry& b) {
        return a.g != b.g ? a.g < b.g : a.index < b.index;
    });
}

int32_t NearestEntry::Find(uint32_t uRgb) const {
    if (byGreen_.empty()) return 0;
    const int32_t r = Channel(uRgb, 0), g = Channel(uRgb, 1), b = Channel(uRgb, 2);
    // First entry whose green is not below the input's. The upward walk starts here and the
    // downward one just before, so no entry is visited twice.
    const auto start =
        std::lower_bound(byGreen_.begin(), byGreen_.end(), g,
                         [](const Entry& entry, int32_t green) { return entry.g < green; });
    // Larger than any real distance (at most 3 * 255 * 255 = 195075), so the first entry
    // considered is always taken.
    int32_t best = INT32_MAX;
    int32_t bestIndex = 0;
    auto consider = [&](const Entry& entry) {
        const int32_t dr = entry.r - r, dg = entry.g - g, db = entry.b - b;
        const int32_t distance = dr * dr + dg * dg + db * db;
        // Entries arrive in green order, not index order, so the lowest index on a tie has to be
        // checked for explicitly.
        if (distance < best || (distance == best && entry.index < bestIndex)) {
            best = distance;
            bestIndex = entry.index;
        }
    };
    // Walk outwards from the input's green in both directions; a side stops once its green
    // distance alone exceeds the best distance (equal is still looked at, for the tie rule).
    for (auto up = start; up != byGreen_.end(); ++up) {
        const int32_t dg = up->g - g;
        if (dg * dg > best) break;
        consider(*up);
    }
    // The step down comes before the read, as start may be end(). The best distance from the
    // upward walk carries over and can end this one early: with best 25, a green 6 away (36) stops
    // it.
    for (auto down = start; down != byGreen_.begin();) {
        --down;
        const int32_t dg = g - down->g;
        if (dg * dg > best) break;
        consider(*down);
    }
    return bestIndex;
}

}  // namespace Nimbrel::Kernel
