// The sheet of pages.
#include "tools/conversions/page_sheet.h"

#include <algorithm>

namespace anitool {

SheetLayout LayOutSheet(const CursorAnimation& animation) {
    SheetLayout layout;
    const int32_t nPages = static_cast<int32_t>(animation.pages.size());
    for (const AnimationPage& page : animation.pages) {
        layout.nCellWidth = std::max(layout.nCellWidth, page.image.width);
        layout.nCellHeight = std::max(layout.nCellHeight, page.image.height);
    }
    layout.nColumns = std::min(nPages, kSheetColumns);
    layout.nRows = layout.nColumns > 0 ? (nPages + layout.nColumns - 1) / layout.nColumns : 0;
    layout.width =
        int64_t{layout.nColumns} * layout.nCellWidth + int64_t{layout.nColumns + 1} * kSheetGap;
    layout.height =
        int64_t{layout.nRows} * layout.nCellHeight + int64_t{layout.nRows + 1} * kSheetGap;
    return layout;
}

RgbaImage DrawPageSheet(const CursorAnimation& animation, const SheetLayout& layout,
                        const Background& background) {
    Background cells = background;
    if (cells.kind == Background::Kind::Transparent) cells.kind = Background::Kind::Checker;
    RgbaImage sheet;
    sheet.width = static_cast<int32_t>(layout.width);
    sheet.height = static_cast<int32_t>(layout.height);
    sheet.pixels.resize(size_t(sheet.width) * size_t(sheet.height) * 4);
    for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
        sheet.pixels[i] = sheet.pixels[i + 1] = sheet.pixels[i + 2] = kSheetGapGrey;
        sheet.pixels[i + 3] = 255;
    }
    for (size_t uPage = 0; uPage < animation.pages.size(); ++uPage) {
        const RgbaImage& image = animation.pages[uPage].image;
        const int32_t nColumn = static_cast<int32_t>(uPage) % layout.nColumns;
        const int32_t nRow = static_cast<int32_t>(uPage) / layout.nColumns;
        const int32_t nCellLeft = kSheetGap + nColumn * (layout.nCellWidth + kSheetGap);
        const int32_t nCellTop = kSheetGap + nRow * (layout.nCellHeight + kSheetGap);
        const int32_t nLeft = nCellLeft + (layout.nCellWidth - image.width) / 2;
        const int32_t nTop = nCellTop + (layout.nCellHeight - image.height) / 2;
        // The cell cleared to transparent, the page copied in, then all of it laid on the
        // background, so the checkerboard shows through the page's transparent pixels.
        for (int32_t y = 0; y < layout.nCellHeight; ++y) {
            for (int32_t x = 0; x < layout.nCellWidth; ++x) {
                uint8_t* pPixel = &sheet.pixels[(size_t(nCellTop + y) * size_t(sheet.width) +
                                                 size_t(nCellLeft + x)) *
                                                4];
                const int32_t nX = nCellLeft + x - nLeft, nY = nCellTop + y - nTop;
                const bool bInPage = nX >= 0 && nY >= 0 && nX < image.width && nY < image.height;
                for (int32_t c = 0; c < 4; ++c) {
                    pPixel[c] =
                        bInPage ? image.pixels[(size_t(nY) * size_t(image.width) + size_t(nX)) * 4 +
                                               size_t(c)]
                                : 0;
                }
            }
        }
        LayOnBackground(sheet, cells, nCellLeft, nCellTop, layout.nCellWidth, layout.nCellHeight);
    }
    return sheet;
}

}  // namespace anitool
