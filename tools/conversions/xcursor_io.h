// Xcursor files in and out, in the format's own terms (written and read here; the tests check
// both against libXcursor's loader).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"
#include "tools/files/whole_file.h"

namespace anitool {

// The longest table of contents WriteXcursor writes: libXcursor reads no longer one. Each
// step of each nominal size is one entry.
constexpr uint64_t kMaxXcursorEntries = 0x10000;
// The largest Xcursor file WriteXcursor writes, some thousand images of 256 x 256. Its images
// are one per page, size and delay, however many steps show them, so only a cursor of that
// many different pictures or times comes near it.
constexpr uint64_t kMaxXcursorBytes = uint64_t{256} << 20;

// Writes ANIMATION as an Xcursor file: one table entry per step (its page's pixels
// premultiplied, its hotspot, the step's time in milliseconds), all under one nominal size, the
// largest page side, so that every step plays whatever its page's size. Pages loaded with their
// further sizes (AnimationPage::otherSizes) add one nominal size per further largest side that
// every page has an image of, each with one entry per step (that page's image of the size, its
// own hotspot, the same delay); a size some page lacks is not written. Entries of one picture,
// size and delay name one image chunk, written once, so the file grows with the pages, not the
// steps; its pixels are made as they are written, never all held at once. Steps of 0 jiffies,
// which a player skips, are left out, except in a cursor whose every step has 0: that one is
// still, its first step written alone with delay 0. Refused (false, error set, nothing written)
// beyond kMaxXcursorEntries entries or kMaxXcursorBytes. Written whole or not at all.
bool WriteXcursor(const std::string& path, const CursorAnimation& animation, std::string& error,
                  Durability durability = Durability::Now);

// What ReadXcursor found in a file.
struct XcursorChoice {
    std::vector<uint32_t> sizes;  ///< every nominal size in the file, ascending
    uint32_t uSize = 0;           ///< the one taken
};

// The most image chunks of one size ReadXcursor takes: each becomes a page of the ANI file,
// whose save time grows with the square of its page count (1024 pages take about a second).
// The entries naming them, each a step, are bounded by the table (kMaxXcursorEntries).
constexpr size_t kMaxXcursorImages = 1024;

// The images of one nominal size of the Xcursor file PATH (nSize; 0: the one nearest 32, the
// larger of two as near), in the file's order, one step each and one page per image chunk
// (entries that name the same chunk show the same page): pixels made straight again (rounded;
// colour under alpha 0 becomes black), hotspots moved inside the image, each delay in
// milliseconds as jiffies (rounded, at least 1). Every image of that size must be at most
// nMaxSide on each side, and there may be at most kMaxXcursorImages chunks of them. The file's
// table and its images' heads are checked against its length, each chunk is read once, and chunks
// at different places may not hold more bytes than the file, so that a hostile file makes nothing
// much larger than itself be allocated. False with one line in error naming the file.
bool ReadXcursor(const std::string& path, int32_t nSize, int32_t nMaxSide,
                 CursorAnimation& animation, XcursorChoice& choice, std::string& error);

}  // namespace anitool
