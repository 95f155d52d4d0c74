// Cursor resources held in memory (a .cur file's bytes, an ANI page's icon chunk), read through
// the codec's own frame code: the resource becomes the one icon chunk of an ANI file in memory,
// which the codec queries and loads like any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// The first image of RESOURCE (the one the codec takes) as a page: its hotspot is the cursor's,
// or an icon's centre. False with a reason (no file name) when the codec refuses it or the tool
// cannot hold it.
bool LoadIconResource(const std::vector<uint8_t>& resource, AnimationPage& page,
                      std::string& reason);

// RESOURCE cut down to its image K alone: a header, directory entry K (pointing just past the
// directory) and that image's bytes, bounded by the resource. False when the resource has no
// such entry or the entry's image lies outside it.
bool CutResourceImage(const std::vector<uint8_t>& resource, uint32_t k, std::vector<uint8_t>& out);

// The resource's further sizes: for each largest side that some image after the first has and
// the first (nMainSide) has not, the deepest such image (the first of equally deep ones), loaded
// alone with its own hotspot; ascending by side. Images the codec refuses are left out, and so
// no size is taken from them. At most kMaxResourceImages directory entries are looked at. Each
// image loaded takes its RGBA bytes from uBudget; one that does not fit in what is left is not
// loaded, so that a small file of many pages whose images compress well cannot make the tool
// hold gigabytes.
std::vector<AnimationPage> ResourceOtherSizes(const std::vector<uint8_t>& resource,
                                              int32_t nMainSide, uint64_t& uBudget);

// The budget of further sizes' RGBA bytes for one cursor, as much as the tool lets one page
// take: real cursors need a few megabytes (12 pages of 11 sizes up to 96 pixels take 2 MB).
constexpr uint64_t kOtherSizesBudget = uint64_t{256} << 20;

// A cursor resource holds a few images of at most 256 x 256 pixels; a PNG-compressed set is a
// few hundred kilobytes. A larger one is not read.
constexpr uint64_t kMaxResourceBytes = uint64_t{16} << 20;

// Real cursors hold a dozen sizes at most; a directory that claims more is a hostile one, each of
// whose entries would cost a load.
constexpr uint32_t kMaxResourceImages = 32;

// The largest side of a page's picture: the key its size goes by in Xcursor files.
inline int32_t LargestSide(const AnimationPage& page) {
    return page.image.width > page.image.height ? page.image.width : page.image.height;
}

}  // namespace anitool
