// An ANI file as a player shows it, read through the codec: the steps (page and time) from the
// file map, and each shown page decoded on demand as RGBA pixels. No GLib here, so that the
// fuzz target and the module share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/file_map.h"

namespace nimbrel_pixbuf {

/// The loader's limits, in one place. A file larger than kMaxFileBytes is not gathered (real
/// ones are a few megabytes); a frame wider or higher than kMaxFrameSide is not decoded (a
/// directory entry gives at most 256, a PNG header may claim anything); decoded frames held for
/// replay take at most kFrameCacheBytes, beyond which older ones are decoded again when shown.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr int32_t kMaxFrameSide = 1024;
constexpr uint64_t kFrameCacheBytes = uint64_t{64} << 20;
/// A step's display time is capped so that sums of times stay far from overflow.
constexpr int64_t kMaxStepMilliseconds = int64_t{1} << 30;

/// What went wrong, in the kinds gdk-pixbuf's error codes tell apart.
enum class Failure { None, UnknownType, Corrupt, NoMemory };

struct Outcome {
    Failure kind = Failure::None;
    std::string message;  ///< one short line; empty on success
    bool Ok() const { return kind == Failure::None; }
};

/// A decoded frame: straight RGBA, top row first, and the hotspot of a cursor resource.
struct Frame {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<uint8_t> rgba;
    bool bCursor = false;
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
};

/// A step as shown: the page (index into the map's pages, from 0) for nMilliseconds.
struct ShownStep {
    size_t uPage = 0;
    int64_t nMilliseconds = 0;
};

/// One ANI file's animation. Holds the file's bytes and its map; decodes nothing until asked.
class AniFrames {
  public:
    /// Maps BYTES, which it keeps, and chooses the steps: those that name a page with a readable
    /// image and show it for more than 0 jiffies, as players do. A file whose steps all have 0
    /// (or that has no steps) shows its first shown page still. UnknownType for bytes that are no
    /// RIFF ACON form, Corrupt for one without a page.
    Outcome Open(std::vector<uint8_t> bytes);

    /// Which image of a multi-size page is shown: 0 for the largest (the default), else the one
    /// whose larger side is nearest nSide (the larger of two equally near ones).
    void ChooseSize(int32_t nSide) { nWantedSide_ = nSide; }

    /// The size of the image shown for page uPage (from the map, before decoding).
    void ShownSize(size_t uPage, int32_t& nWidth, int32_t& nHeight) const;
    /// The largest shown image's size: the animation's size.
    void AnimationSize(int32_t& nWidth, int32_t& nHeight) const;

    /// Decodes page uPage's shown image.
    Outcome Decode(size_t uPage, Frame& frame) const;

    /// Drops every step of page uPage (one that does not decode); false when no step is left.
    bool DropPage(size_t uPage);

    const std::vector<ShownStep>& Steps() const { return steps_; }
    /// Only one step: a still image (also a file whose steps all have 0 jiffies).
    bool IsStill() const { return steps_.size() <= 1; }
    const Nimbrel::Kernel::Codecs::FileMap& Map() const { return map_; }

  private:
    std::vector<uint8_t> bytes_;
    Nimbrel::Kernel::Codecs::FileMap map_;
    std::vector<ShownStep> steps_;
    int32_t nWantedSide_ = 0;

    size_t ShownImage(size_t uPage) const;  // index into the page's images
    Outcome DecodeImage(size_t uPage, size_t uImage, Frame& frame) const;
};

/// Milliseconds of a step of uJiffies (1/60 s), rounded to nearest and capped.
int64_t StepMilliseconds(uint32_t uJiffies);

}  // namespace nimbrel_pixbuf
