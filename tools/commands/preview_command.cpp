// `anitool preview`: the kind of preview follows the output's extension.
#include "tools/commands/preview_command.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <iostream>

#include "tools/conversions/frame_canvas.h"
#include "tools/conversions/frame_timing.h"
#include "tools/conversions/html_preview.h"
#include "tools/conversions/page_sheet.h"
#include "tools/files/file_access.h"
#include "tools/files/whole_file.h"
#include "tools/images/gif_animation.h"
#include "tools/images/webp_animation.h"

namespace anitool {

namespace {

enum class PreviewKind { Webp, Gif, Sheet, Html, Unknown };

// Bounds on what a preview may take, so that a large --scale is refused with a reason instead
// of allocating gigabytes: a frame's side, the pictures held at once (one per page shown, 4
// bytes a pixel), and the pixels the encoder is given in all (its time).
constexpr int64_t kMaxFrameSide = 4096;
constexpr int64_t kMaxSheetSide = 16384;
constexpr int64_t kMaxHeldPixels = int64_t{1} << 26;     // 256 MiB of RGBA
constexpr int64_t kMaxEncodedPixels = int64_t{1} << 28;  // 1 GiB of RGBA through the encoder

std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

PreviewKind KindOf(const std::string& out, bool bSheet) {
    const std::string extension = LowerExtension(out);
    if (bSheet) return extension == ".png" ? PreviewKind::Sheet : PreviewKind::Unknown;
    if (extension == ".webp") return PreviewKind::Webp;
    if (extension == ".gif") return PreviewKind::Gif;
    if (extension == ".html") return PreviewKind::Html;
    return PreviewKind::Unknown;
}

std::string Megabytes(int64_t nPixels) {
    return std::to_string((nPixels * 4 + (1 << 20) - 1) >> 20) + " MiB";
}

int Refuse(const std::string& message) {
    std::cerr << "anitool: " << message << "\n";
    return 1;
}

int WriteSheet(const std::string& path, const std::string& out, const CursorAnimation& animation,
               const PreviewOptions& options, const Background& background) {
    const SheetLayout layout = LayOutSheet(animation);
    const int64_t width = layout.width * options.nScale, height = layout.height * options.nScale;
    if (width > kMaxSheetSide || height > kMaxSheetSide || width * height > kMaxHeldPixels) {
        return Refuse(path + ": the sheet would be " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels (" + Megabytes(width * height) +
                      "); at most " + std::to_string(kMaxSheetSide) + " pixels a side and " +
                      Megabytes(kMaxHeldPixels) + ": choose a smaller --scale");
    }
    const RgbaImage sheet =
        ScaleNearest(DrawPageSheet(animation, layout, background), options.nScale);
    std::string error;
    if (!WritePng(out, sheet, error, PngSize::Smallest) ||
        !SyncWrittenFiles(std::filesystem::path(out).parent_path().string(), error)) {
        return Refuse(error);
    }
    std::cout << "wrote " << out << ": " << animation.pages.size() << " pages, " << sheet.width
              << " x " << sheet.height << "\n";
    return 0;
}

int WriteAnimation(const std::string& path, const std::string& out, PreviewKind kind,
                   const CursorAnimation& animation, const PreviewOptions& options,
                   const Background& background) {
    const bool bWebp = kind == PreviewKind::Webp;
    const std::vector<TimedFrame> timed = TimedFrames(animation, bWebp ? 1000 : 100);
    const CanvasLayout layout = AlignHotspots(animation);
    const int64_t width = int64_t{layout.width} * options.nScale;
    const int64_t height = int64_t{layout.height} * options.nScale;
    std::vector<bool> shown(animation.pages.size(), false);
    for (const TimedFrame& frame : timed) shown[size_t(frame.nPage)] = true;
    const int64_t nPictures = std::count(shown.begin(), shown.end(), true);
    const int64_t nFrames = static_cast<int64_t>(timed.size());
    if (width > kMaxFrameSide || height > kMaxFrameSide ||
        width * height * nPictures > kMaxHeldPixels ||
        width * height * nFrames > kMaxEncodedPixels) {
        return Refuse(path + ": the preview would be " + std::to_string(nFrames) + " frames of " +
                      std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                      Megabytes(width * height * nFrames) + " of pictures to encode, " +
                      Megabytes(width * height * nPictures) + " held); at most " +
                      std::to_string(kMaxFrameSide) + " pixels a side, " +
                      Megabytes(kMaxEncodedPixels) + " encoded and " + Megabytes(kMaxHeldPixels) +
                      " held: choose a smaller --scale");
    }

    // Times past what the format can say are held at its longest frame.
    const uint64_t uLongest = bWebp ? kWebpMaxFrameMs : kGifMaxFrameCs;
    uint64_t uTotal = 0;
    for (const TimedFrame& frame : timed) uTotal += std::min(frame.uDuration, uLongest);
    // libwebp counts time in an int.
    if (bWebp && uTotal > uint64_t{INT_MAX}) {
        return Refuse(path + ": the animation lasts " + std::to_string(uTotal / 1000) +
                      " s, longer than a WebP file can time (" + std::to_string(INT_MAX / 1000) +
                      " s)");
    }

    // One picture per page shown, drawn once however many steps show it.
    std::vector<RgbaImage> pictures(animation.pages.size());
    for (size_t uPage = 0; uPage < animation.pages.size(); ++uPage) {
        if (!shown[uPage]) continue;
        RgbaImage canvas = PlaceOnCanvas(animation.pages[uPage].image, layout.width, layout.height,
                                         layout.left[uPage], layout.top[uPage]);
        LayOnBackground(canvas, background, 0, 0, canvas.width, canvas.height);
        pictures[uPage] = ScaleNearest(canvas, options.nScale);
    }
    std::vector<AnimationFrame> frames;
    for (const TimedFrame& frame : timed) {
        frames.push_back({&pictures[size_t(frame.nPage)],
                          static_cast<uint32_t>(std::min(frame.uDuration, uLongest))});
    }

    std::string error;
    bool bWritten = false;
    if (bWebp) {
        std::vector<uint8_t> bytes;
        if (!EncodeWebpAnimation(frames, layout.width * options.nScale,
                                 layout.height * options.nScale, bytes, error)) {
            return Refuse(out + ": " + error);
        }
        bWritten = WriteWholeFile(out, bytes, error, Durability::Now);
    } else {
        bWritten = WriteWholeFile(
            out,
            [&](FILE* pFile, std::string& message) {
                if (WriteGifAnimation(pFile, frames, layout.width * options.nScale,
                                      layout.height * options.nScale, message)) {
                    return true;
                }
                message = out + ": " + message;
                return false;
            },
            error, Durability::Now);
    }
    if (!bWritten) return Refuse(error);
    std::cout << "wrote " << out << ": " << frames.size() << " frames of " << width << " x "
              << height << ", " << (bWebp ? uTotal : uTotal * 10) << " ms in all, looping\n";
    return 0;
}

}  // namespace

int RunPreview(const std::string& path, const std::string& out, const PreviewOptions& options) {
    const PreviewKind kind = KindOf(out, options.bSheet);
    if (kind == PreviewKind::Unknown) {
        std::cerr << "anitool: " << out
                  << (options.bSheet
                          ? ": a sheet is a PNG file: name the output OUT.png"
                          : ": unknown kind of preview: name the output OUT.webp, OUT.gif, "
                            "OUT.html, or OUT.png with --sheet")
                  << "\n";
        return 2;
    }
    Background background;
    std::string error;
    if (!options.background.empty() && !ParseBackground(options.background, background, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 2;
    }
    // Writing the preview over the cursor would lose the file it shows.
    if (NamesSameFile(out, path)) {
        return Refuse(out + ": is also the input; choose another output");
    }
    CursorAnimation animation;
    if (!LoadAnimation(path, animation, error)) return Refuse(error);

    switch (kind) {
        case PreviewKind::Sheet:
            return WriteSheet(path, out, animation, options, background);
        case PreviewKind::Html: {
            const std::string text =
                HtmlPreview(animation, std::filesystem::path(path).filename().string());
            if (!WriteWholeFile(out, std::vector<uint8_t>(text.begin(), text.end()), error,
                                Durability::Now)) {
                return Refuse(error);
            }
            std::cout << "wrote " << out << "\n";
            return 0;
        }
        default:
            return WriteAnimation(path, out, kind, animation, options, background);
    }
}

}  // namespace anitool
