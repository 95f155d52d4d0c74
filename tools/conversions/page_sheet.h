// A sheet of every page of an animation: a grid of cells on a background, for a quick look.
#pragma once

#include <cstdint>

#include "tools/conversions/frame_canvas.h"
#include "tools/cursors/cursor_animation.h"

namespace anitool {

// Pages in page order, kSheetColumns to a row (fewer when there are fewer pages). Every cell is
// as large as the largest page, with the page centred in it; cells are kSheetGap pixels apart
// and from the edges, the gaps in kSheetGapGrey. Sizes before scaling:
//   width  = columns * (largest width)  + (columns + 1) * kSheetGap
//   height = rows    * (largest height) + (rows + 1)    * kSheetGap
constexpr int32_t kSheetColumns = 8;
constexpr int32_t kSheetGap = 2;
constexpr uint8_t kSheetGapGrey = 0x80;

struct SheetLayout {
    int32_t nColumns = 0;
    int32_t nRows = 0;
    int32_t nCellWidth = 0;
    int32_t nCellHeight = 0;
    int64_t width = 0;  ///< 64 bits: the caller judges the size before anything is drawn
    int64_t height = 0;
};
SheetLayout LayOutSheet(const CursorAnimation& animation);

// Row y of the sheet at 1:1 (layout.width RGBA pixels) into pRow, every cell laid on BACKGROUND
// (a checkerboard when it is Transparent). Rows are drawn one at a time, so that a sheet of
// many pages is never held whole.
void DrawSheetRow(const CursorAnimation& animation, const SheetLayout& layout,
                  const Background& background, int32_t y, uint8_t* pRow);

}  // namespace anitool
