// `anitool preview`: the kind of preview follows the output's extension.
#include "tools/commands/preview_command.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tools/commands/json_report.h"
#include "tools/conversions/frame_canvas.h"
#include "tools/conversions/frame_timing.h"
#include "tools/conversions/html_preview.h"
#include "tools/conversions/page_sheet.h"
#include "tools/files/file_access.h"
#include "tools/files/progress_line.h"
#include "tools/files/whole_file.h"
#include "tools/images/gif_animation.h"
#include "tools/images/webp_animation.h"

namespace anitool {

namespace {

// Unknown ends the run in RunPreview before anything is loaded, so the writers never see it.
enum class PreviewKind { Webp, Gif, Sheet, Html, Unknown };

// What a preview may take. The pages are held as loaded (RGBA, unscaled); every frame, sheet
// row and page of the web page is made from them when it is written, so besides the pages only
// one frame is held, with its encoder's state. The pages' bound and the frames' keep the peak
// within the figure docs/robustness.md gives; the pixels encoded in all bound the time.
constexpr uint64_t kMaxPageBytes = uint64_t{128} << 20;
// Binds both animated formats, on the scaled size. WebP's pixel limit is tighter: a frame 4096
// wide may be only 1024 high.
constexpr int64_t kMaxFrameSide = 4096;
// The canvas before scaling, drawn for each frame: a GIF frame's palette takes up to about 20
// bytes a canvas pixel.
constexpr int64_t kMaxCanvasPixels = int64_t{1} << 22;
// The scaled WebP frame: libwebp's lossless encoder takes up to about 20 bytes a pixel.
constexpr int64_t kMaxWebpFramePixels = int64_t{1} << 22;
// Counted over all frames together: 256 frames of 1024 x 1024 just fit, and one more is refused.
constexpr int64_t kMaxEncodedPixels = int64_t{1} << 28;
constexpr int64_t kMaxFrames = int64_t{1} << 20;
constexpr int64_t kMaxSheetSide = 16384;
// Reached before the side limit on a square sheet: 8192 x 8192 is the largest, while one 16384
// wide may be 4096 high.
constexpr int64_t kMaxSheetPixels = int64_t{1} << 26;

// The characters pass through unsigned char because std::tolower is undefined for negative values.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A given format replaces the output's extension, which an output such as "-" needs, having none.
// PNG is accepted only with the sheet option, and the sheet option accepts only PNG.
PreviewKind KindOf(const std::string& out, const PreviewOptions& options) {
    const bool bSheet = options.bSheet;
    const std::string extension =
        options.format.empty() ? LowerExtension(out) : "." + options.format;
    if (bSheet) return extension == ".png" ? PreviewKind::Sheet : PreviewKind::Unknown;
    if (extension == ".webp") return PreviewKind::Webp;
    if (extension == ".gif") return PreviewKind::Gif;
    if (extension == ".html") return PreviewKind::Html;
    return PreviewKind::Unknown;
}

// Returns 1, for work that failed or was refused; mistakes in the command line return 2 from
// RunPreview directly.
int Refuse(const std::string& message) {
    std::cerr << "anitool: " << message << "\n";
    return 1;
}

// The size is checked before the output is opened, so a refused sheet leaves an existing file
// alone. The rows are then drawn as the PNG writer asks for them.
int WriteSheet(const std::string& path, const std::string& out, const CursorAnimation& animation,
               const PreviewOptions& options, const Background& background) {
    const SheetLayout layout = LayOutSheet(animation);
    const int32_t nScale = options.nScale;
    const int64_t width = layout.width * nScale, height = layout.height * nScale;
    if (width > kMaxSheetSide || height > kMaxSheetSide || width * height > kMaxSheetPixels) {
        return Refuse(path + ": the sheet would be " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels; at most " + std::to_string(kMaxSheetSide) +
                      " pixels a side and " + std::to_string(kMaxSheetPixels >> 20) +
                      " million pixels: choose a smaller --scale");
    }
    // One row of the sheet at 1:1, drawn again for each of the scaled rows it makes.
    std::vector<uint8_t> source(size_t(layout.width) * 4);
    // Matches no row, so the first request always draws.
    int32_t nSourceRow = -1;
    // Integer division repeats pixels: at scale 3, rows 0 to 2 share source row 0, and columns 3
    // to 5 all copy source pixel 1. Only a change of source row costs a new drawing.
    const auto row = [&](int32_t y, uint8_t* pRow) {
        if (y / nScale != nSourceRow) {
            nSourceRow = y / nScale;
            DrawSheetRow(animation, layout, background, nSourceRow, source.data());
        }
        for (int64_t x = 0; x < width; ++x)
            std::memcpy(pRow + x * 4, &source[size_t(x / nScale) * 4], 4);
    };
    std::string error;
    if (!WriteWholeFile(
            out,
            [&](FILE* pFile, std::string& message) {
                // Forgets the row left in the buffer, so each call of this writer starts with a
                // fresh drawing.
                nSourceRow = -1;
                return WritePngRows(pFile, out, int32_t(width), int32_t(height), row,
                                    PngSize::Smallest, message);
            },
            error, Durability::Now)) {
        return Refuse(error);
    }
    std::cout << "wrote " << out << ": " << animation.pages.size() << " pages, " << width << " x "
              << height << "\n";
    return 0;
}

// Times and layout are worked out first, then checked against the limits, and only then is the
// output written. The durations are capped before the encoder sees them, but the uncapped ones
// stay in `timed` for the warning at the end.
int WriteAnimation(const std::string& path, const std::string& out, PreviewKind kind,
                   const CursorAnimation& animation, const PreviewOptions& options,
                   const Background& background) {
    const bool bWebp = kind == PreviewKind::Webp;
    // The second argument is the units in a second: milliseconds for WebP, hundredths for GIF. The
    // durations and uLongest must be in the same unit.
    const std::vector<TimedFrame> timed = TimedFrames(animation, bWebp ? 1000 : 100);
    const CanvasLayout layout = AlignHotspots(animation);
    // Widened before multiplying, so an oversized result reaches the check below instead of
    // overflowing 32 bits.
    const int64_t width = int64_t{layout.width} * options.nScale;
    const int64_t height = int64_t{layout.height} * options.nScale;
    const int64_t nFrames = static_cast<int64_t>(timed.size());
    const int64_t nMaxFramePixels = bWebp ? kMaxWebpFramePixels : kMaxFrameSide * kMaxFrameSide;
    const int64_t nCanvasPixels = int64_t{layout.width} * layout.height;
    // The order matters: once the sides and the frame count have passed, the last product is at
    // most 2^24 x 2^20 = 2^44, so it cannot overflow 64 bits.
    if (width > kMaxFrameSide || height > kMaxFrameSide || width * height > nMaxFramePixels ||
        nCanvasPixels > kMaxCanvasPixels || nFrames > kMaxFrames ||
        width * height * nFrames > kMaxEncodedPixels) {
        return Refuse(path + ": the preview would be " + std::to_string(nFrames) + " frames of " +
                      std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
                      std::to_string(kMaxFrameSide) + " pixels a side, " +
                      std::to_string(nMaxFramePixels >> 20) + " million pixels a frame" +
                      (bWebp ? " in WebP" : "") + " (" + std::to_string(kMaxCanvasPixels >> 20) +
                      " million before --scale), " + std::to_string(kMaxFrames >> 20) +
                      " million frames and " + std::to_string(kMaxEncodedPixels >> 20) +
                      " million pixels encoded in all: choose a smaller --scale");
    }

    // Times past what the format can say are held at its longest frame.
    const uint64_t uLongest = bWebp ? kWebpMaxFrameMs : kGifMaxFrameCs;
    // Sums the capped times, which is what the file will hold, not what the cursor asks for.
    uint64_t uTotal = 0;
    for (const TimedFrame& frame : timed) uTotal += std::min(frame.uDuration, uLongest);
    // Viewers count time in an int.
    if (bWebp && uTotal > uint64_t{INT_MAX}) {
        return Refuse(path + ": the animation lasts " + std::to_string(uTotal / 1000) +
                      " s, longer than a WebP file can time (" + std::to_string(INT_MAX / 1000) +
                      " s)");
    }

    // Each frame is drawn when the encoder comes to it, at canvas size: only one is held.
    AnimationFrames frames;
    // The canvas size stays unscaled and the scale travels beside it, so `draw` works at 1:1.
    frames.width = layout.width;
    frames.height = layout.height;
    frames.nScale = options.nScale;
    for (const TimedFrame& frame : timed) {
        frames.durations.push_back(static_cast<uint32_t>(std::min(frame.uDuration, uLongest)));
    }
    ProgressLine progress("preview", timed.size(), "frames");
    // Captures locals by reference, so it may be called only while this function runs. nPage is
    // used here as an index from 0, for the page and its offsets alike.
    frames.draw = [&](size_t uFrame, RgbaImage& canvas) {
        progress.Update(uFrame + 1);
        const size_t uPage = size_t(timed[uFrame].nPage);
        PlaceOnCanvas(animation.pages[uPage].image, layout.width, layout.height, layout.left[uPage],
                      layout.top[uPage], canvas);
        // Covers the whole canvas, not just the page's area, since a page placed by its hotspot
        // may leave margins around it.
        LayOnBackground(canvas, background, 0, 0, canvas.width, canvas.height);
    };

    std::string error;
    const bool bWritten = WriteWholeFile(
        out,
        [&](FILE* pFile, std::string& message) {
            if (bWebp ? WriteWebpAnimation(pFile, frames, message)
                      : WriteGifAnimation(pFile, frames, message)) {
                return true;
            }
            message = out + ": " + message;
            return false;
        },
        error, Durability::Now);
    if (!bWritten) return Refuse(error);
    // One loop's time, told as info tells it: the steps' jiffies and their milliseconds; what
    // the format holds is a note when it differs.
    uint64_t uJiffies = 0;
    for (const AnimationStep& step : animation.steps) uJiffies += step.uJiffies;
    // The added 30 rounds to the nearest millisecond: 10 jiffies give 10030 / 60 = 167.
    const uint64_t uExactMs = (uJiffies * 1000 + 30) / 60;
    // Brought to milliseconds for the comparison below: a GIF total of 17 hundredths is 170 ms,
    // which differs from an exact 167.
    const uint64_t uStoredMs = bWebp ? uTotal : uTotal * 10;
    // A single frame has no loop to time, so the timing messages below are skipped as well.
    if (frames.durations.size() == 1) {
        std::cout << "wrote " << out << ": a still picture of " << width << " x " << height
                  << " (one frame)\n";
        return 0;
    }
    std::cout << "wrote " << out << ": " << frames.durations.size() << " frames of " << width
              << " x " << height << ", " << uJiffies << " jiffies (" << uExactMs
              << " ms) a loop, looping\n";
    bool bCut = false;
    // Must look at the uncapped times; those in `frames` never exceed the limit.
    for (const TimedFrame& frame : timed) bCut = bCut || frame.uDuration > uLongest;
    if (bCut) {
        Warn("frame-time-cut", false,
             out + ": frames longer than " + (bWebp ? "WebP" : "GIF") +
                 " can time are shortened to " + std::to_string(bWebp ? uLongest : uLongest * 10) +
                 " ms");
    }
    // Left out when frames were cut, since the warning above already accounts for a different loop
    // time.
    if (uStoredMs != uExactMs && !bCut) {
        Warn("loop-time-rounded", true,
             out + ": " + (bWebp ? "WebP" : "GIF") + " times frames in " +
                 (bWebp ? "milliseconds" : "1/100 s") + ": a loop plays for " +
                 std::to_string(uStoredMs) + " ms");
    }
    return 0;
}

}  // namespace

// Kind and background are checked before the cursor is loaded, so a mistake in the command line
// returns 2 without reading the file. Later failures return 1.
int RunPreview(const std::string& path, const std::string& out, const PreviewOptions& options) {
    const PreviewKind kind = KindOf(out, options);
    if (kind == PreviewKind::Unknown) {
        std::cerr << "anitool: " << out
                  << (options.bSheet
                          ? ": a sheet is a PNG file: name the output OUT.png"
                          : ": unknown kind of preview: name the output OUT.webp, OUT.gif, "
                            "OUT.html, or OUT.png with --sheet (or give --format)")
                  << "\n";
        return 2;
    }
    Background background;
    std::string error;
    // Without a background option the default-constructed Background is used.
    if (!options.background.empty() && !ParseBackground(options.background, background, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 2;
    }
    // Writing the preview over the cursor would lose the file it shows.
    if (out != "-" && NamesSameFile(out, path)) {
        return Refuse(out + ": is also the input; choose another output");
    }
    CursorAnimation animation;
    // Asks for one size per page, as each frame or sheet cell shows one picture, and passes the
    // bound on page bytes to the loader.
    if (!LoadAnimation(path, animation, error, AnimationSizes::First, kMaxPageBytes)) {
        return Refuse(error);
    }

    switch (kind) {
        case PreviewKind::Sheet:
            return WriteSheet(path, out, animation, options, background);
        case PreviewKind::Html: {
            // Only the file name goes into the web page, not the directories leading to it.
            const std::string name = std::filesystem::path(path).filename().string();
            if (!WriteWholeFile(
                    out,
                    [&](FILE* pFile, std::string& message) {
                        return WriteHtmlPreview(pFile, animation, name, message);
                    },
                    error, Durability::Now)) {
                return Refuse(error);
            }
            std::cout << "wrote " << out << "\n";
            return 0;
        }
        // Only WebP and GIF arrive here, as Unknown has already returned.
        default:
            return WriteAnimation(path, out, kind, animation, options, background);
    }
}

}  // namespace anitool
