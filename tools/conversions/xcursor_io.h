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
    std::vector<uint32_t> sizes;     ///< every nominal size in the file, ascending
    std::vector<uint32_t> taken;     ///< the sizes read, ascending
    uint32_t uSize = 0;              ///< the size of each page's main image: nearest 32 of taken
    uint32_t uLead = 0;              ///< the size whose images give the steps and their times
    std::vector<std::string> notes;  ///< sizes left out or fitted to the lead's steps, and why
};

// The most image chunks of one size ReadXcursor takes, and the most pages it makes: each page
// is one of the ANI file, whose save time grows with the square of its page count (1024 pages
// take about a second). The entries naming them, each a step, are bounded by the table
// (kMaxXcursorEntries).
constexpr size_t kMaxXcursorImages = 1024;

// The Xcursor file PATH as pages and steps. nSize > 0 takes that nominal size alone (refused when
// the file lacks it or its images are larger than nMaxSide); 0 takes every size whose images
// are at most nMaxSide on each side (up to a page's 32 images; the others are left out, with a
// note in choice.notes). Each page holds one image per size: its main image (AnimationPage's
// own) of the size nearest 32 (the larger of two as near), the others in otherSizes,
// ascending, each with its own hotspot. The steps are those of the lead size, the one with the
// most images (the largest of those as many), in the file's order, with its times; step i shows
// at each other size the image at the same place in that size's run (i * its count / the lead's
// when the counts differ, noted). Steps that show the same images at every size show one page.
// Pixels are made straight again (rounded; colour under alpha 0 becomes black), hotspots moved
// inside the image, each delay in milliseconds as jiffies (rounded, at least 1). A size of more
// than kMaxXcursorImages chunks, more than that many pages, or pages of more than
// kMaxXcursorBytes of pixels are refused. The file's table and its images' heads are checked
// against its length, each chunk is read once, and chunks at different places may not hold
// more bytes than the file, so that a hostile file makes nothing much larger than itself be
// allocated. False with one line in error naming the file.
bool ReadXcursor(const std::string& path, int32_t nSize, int32_t nMaxSide,
                 CursorAnimation& animation, XcursorChoice& choice, std::string& error);

// Pages alike in every image (sizes, hotspots, pixels) become one page, which the steps that
// showed them all show; the pages keep the order of their first step. Pages are first told
// apart by a digest of their main image, so that only look-alikes are compared pixel by pixel.
void ShareIdenticalPages(CursorAnimation& animation);

}  // namespace anitool
