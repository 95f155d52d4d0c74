// What a file's chunks say about its animation, read by the tool itself for `info`, `set` and
// the defaults of the editing commands: the steps (page and display time of each), the pages'
// images and hotspots, and the INFO list's title and author. Everything is bounded by the
// file's length; what does not fit is left out and said so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/file_map.h"

namespace anitool {

struct ImageEntry {
    int32_t nWidth = 0;  ///< from the image itself (bitmap header or PNG header)
    int32_t nHeight = 0;
    int32_t nBitsPerPixel = 0;
    bool bPng = false;
    bool bKnown = false;     ///< the image's header could be read
    uint16_t uHotspotX = 0;  ///< its directory entry's
    uint16_t uHotspotY = 0;
};

struct PageEntry {
    uint16_t uType = 0;      ///< 1 icon, 2 cursor
    uint16_t uHotspotX = 0;  ///< of the first directory entry
    uint16_t uHotspotY = 0;
    std::vector<ImageEntry> images;
    uint64_t uResourceOffset = 0;  ///< where the icon chunk's bytes start in the file
    uint32_t uResourceSize = 0;    ///< the chunk's size, inside the file
};

struct Step {
    int32_t nPage = 0;  ///< from 1; 0 when the step names no page of the file
    uint32_t uJiffies = 0;
};

struct AniStructure {
    int32_t nFrames = 0;
    int32_t nSteps = 0;
    uint32_t uDispRate = 0;  ///< iDispRate
    bool bRate = false;
    bool bSeq = false;
    std::string title;             ///< INFO INAM
    std::string author;            ///< INFO IART
    std::vector<PageEntry> pages;  ///< the icon chunks found, at most nFrames
    /// Empty when the tables do not match nSteps; without tables at most one per page found.
    std::vector<Step> steps;
    bool bStepsKnown = false;  ///< the tables (or their absence) give every step
};

// Reads FILE's structure from its map (see read/file_map.h), the tables chosen as the tool's
// loads choose them; false with a reason when it is not an ANI file whose head can be read.
bool ReadStructure(const std::string& path, AniStructure& structure, std::string& error);
// The same from a map already made of PATH.
bool FromMap(const Nimbrel::Kernel::Codecs::FileMap& map, AniStructure& structure,
             const std::string& path, std::string& error);

// Jiffies as milliseconds (1000 / 60 each), rounded.
uint32_t JiffiesToMs(uint32_t uJiffies);
// Milliseconds as jiffies, rounded to nearest.
uint32_t MsToJiffies(uint32_t uMs);

// The display time of page nPage (from 1): that of its first step; iDispRate when no step shows
// it or the steps are not known.
uint32_t PageJiffies(const AniStructure& structure, int32_t nPage);

}  // namespace anitool
