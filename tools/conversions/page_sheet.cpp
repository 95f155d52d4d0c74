// The sheet of pages.
#include "tools/conversions/page_sheet.h"

#include <algorithm>

namespace anitool {

// Without pages the counts and cell sizes stay 0, and the sheet is a single gap, 2 by 2 pixels.
SheetLayout LayOutSheet(const CursorAnimation& animation) {
    SheetLayout layout;
    const int32_t nPages = static_cast<int32_t>(animation.pages.size());
    for (const AnimationPage& page : animation.pages) {
        layout.nCellWidth = std::max(layout.nCellWidth, page.image.width);
        layout.nCellHeight = std::max(layout.nCellHeight, page.image.height);
    }
    layout.nColumns = std::min(nPages, kSheetColumns);
    // Rounded up: 10 pages in 8 columns take (10 + 7) / 8 = 2 rows. The test avoids dividing by
    // zero when there are no pages.
    layout.nRows = layout.nColumns > 0 ? (nPages + layout.nColumns - 1) / layout.nColumns : 0;
    // Widened before multiplying, so the products cannot overflow 32 bits. Ten pages of 32 by 32
    // give 8 * 32 + 9 * 2 = 274 wide and 2 * 32 + 3 * 2 = 70 high.
    layout.width =
        int64_t{layout.nColumns} * layout.nCellWidth + int64_t{layout.nColumns + 1} * kSheetGap;
    layout.height =
        int64_t{layout.nRows} * layout.nCellHeight + int64_t{layout.nRows + 1} * kSheetGap;
    return layout;
}

// LAYOUT must come from LayOutSheet for this same animation, and pRow must hold layout.width * 4
// bytes.
void DrawSheetRow(const CursorAnimation& animation, const SheetLayout& layout,
                  const Background& background, int32_t y, uint8_t* pRow) {
    Background cells = background;
    if (cells.kind == Background::Kind::Transparent) cells.kind = Background::Kind::Checker;
    // The whole row starts as gap; the early returns and the places after the last page leave it
    // so.
    for (int64_t x = 0; x < layout.width; ++x) {
        pRow[x * 4] = pRow[x * 4 + 1] = pRow[x * 4 + 2] = kSheetGapGrey;
        pRow[x * 4 + 3] = 255;
    }
    const int32_t nPitch = layout.nCellHeight + kSheetGap;
    if (y < kSheetGap || layout.nColumns == 0) return;
    // With cells 32 high the pitch is 34: y = 37 is row 1 of the second row of cells, while y = 34
    // gives nCellY 32, which lies in the gap.
    const int32_t nRow = (y - kSheetGap) / nPitch;
    const int32_t nCellY = (y - kSheetGap) % nPitch;  // the row within its cell
    if (nRow >= layout.nRows || nCellY >= layout.nCellHeight) return;
    for (int32_t nColumn = 0; nColumn < layout.nColumns; ++nColumn) {
        const size_t uPage = size_t(nRow) * size_t(layout.nColumns) + size_t(nColumn);
        if (uPage >= animation.pages.size()) break;
        const RgbaImage& image = animation.pages[uPage].image;
        const int32_t nCellLeft = kSheetGap + nColumn * (layout.nCellWidth + kSheetGap);
        // An odd difference leaves the extra pixel at the right, and likewise at the bottom.
        const int32_t nLeft = (layout.nCellWidth - image.width) / 2;
        const int32_t nY = nCellY - (layout.nCellHeight - image.height) / 2;
        // The cell cleared to transparent, the page copied in, then laid on the background, so
        // the checkerboard shows through the page's transparent pixels.
        for (int32_t x = 0; x < layout.nCellWidth; ++x) {
            uint8_t* pPixel = pRow + size_t(nCellLeft + x) * 4;
            const int32_t nX = x - nLeft;
            // nX and nY are negative in the margin before a smaller page; they must be ruled out
            // before the casts to size_t below.
            const bool bInPage = nX >= 0 && nY >= 0 && nX < image.width && nY < image.height;
            for (int32_t c = 0; c < 4; ++c) {
                pPixel[c] = bInPage
                                ? image.pixels[(size_t(nY) * size_t(image.width) + size_t(nX)) * 4 +
                                               size_t(c)]
                                : 0;
            }
            // The position is given within the cell, not the sheet, so the background is laid
            // alike in every cell.
            LayPixelOnBackground(pPixel, cells, x, nCellY);
        }
    }
}

}  // namespace anitool
