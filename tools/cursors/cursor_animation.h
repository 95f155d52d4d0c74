// A cursor as a player sees it: its pages as RGBA pictures with their hotspots, and the steps
// that show them in the file's order (the `seq ` table when there is one), each for its display
// time. What previews, Xcursor files and themes are made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/png_io.h"

namespace anitool {

struct AnimationPage {
    RgbaImage image;        ///< straight (not premultiplied) 8-bit RGBA
    int32_t nHotspotX = 0;  ///< column from the left, inside the image
    int32_t nHotspotY = 0;  ///< row from the top, inside the image
    /// The page's further images, each with its own hotspot: one per largest side that the
    /// image above lacks, ascending (see ResourceOtherSizes). Filled only when the load asks for
    /// AnimationSizes::Every; their own otherSizes stay empty.
    std::vector<AnimationPage> otherSizes;
};

// Which images of each page's cursor resource a load takes.
enum class AnimationSizes {
    First,  ///< the one the codec loads (the resource's first), as players and previews use
    Every,  ///< that one and, in otherSizes, one image of each further size
};

struct AnimationStep {
    int32_t nPage = 0;      ///< index into CursorAnimation::pages, from 0
    uint32_t uJiffies = 0;  ///< display time in 1/60 s; 0 is a step a player skips
};

struct CursorAnimation {
    std::vector<AnimationPage> pages;
    std::vector<AnimationStep> steps;  ///< at least one when loaded
    std::string title;                 ///< INFO INAM, when the file has one
    std::string author;                ///< INFO IART
};

// Loads every page of an ANI file with its steps, or the one picture of a .cur or .ico file (one
// step of 0 jiffies: a still cursor). Steps that name no page of the file are left out. False
// with one line in error (naming the file) when the file cannot be read or a page does not load.
// With AnimationSizes::Every each page's further sizes come in otherSizes. Pages whose pictures
// would take more than uMaxPageBytes of RGBA in all are refused as they load, with that figure.
bool LoadAnimation(const std::string& path, CursorAnimation& animation, std::string& error,
                   AnimationSizes sizes = AnimationSizes::First,
                   uint64_t uMaxPageBytes = UINT64_MAX);

// Whether FILE starts as a bare icon resource (.ico or .cur: a reserved 0, type 1 or 2); its type
// in *pType. Opened so as never to wait on a FIFO.
bool StartsAsIconResource(const std::string& path, uint16_t* pType = nullptr);

// A .cur or .ico file (a bare icon resource), read through the codec's own frame code: one page
// (the resource's first image) with the cursor's hotspot, or an icon's centre, and one step.
// Files over 16 MB are refused unread. With AnimationSizes::Every the file's further sizes come
// in the page's otherSizes.
bool LoadIconFile(const std::string& path, CursorAnimation& animation, std::string& error,
                  AnimationSizes sizes = AnimationSizes::First);

// A step's display time in milliseconds (1000 / 60 per jiffy), rounded.
uint32_t StepMs(const AnimationStep& step);

}  // namespace anitool
