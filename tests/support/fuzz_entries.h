// What each fuzz target does with one input, kept beside the robustness harness so that the
// unit tests replay saved crash inputs exactly as the targets ran them.
//
// Every input ends in a few control bytes that choose the page, the mode (the info and load
// targets: with LOAD_OPTION_MODERN_FRAMES or without), the host's read buffer size and, for some
// targets, a stream fault; the bytes before them are the file (or, for the
// save target, the pixels). An input shorter than its control bytes is all file, with zero
// controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/robustness_harness.h"

namespace anitest {

// The information query of a page chosen by the input, and of every page up to a few.
void FuzzInfo(const uint8_t* pData, size_t uSize, Findings& findings);
// Query and load of a page, or of every page up to a few, with the bitmap prepared from the
// query as the tool does, or deliberately unlike it; a buffer size, a stopping callback and a
// stream fault chosen by the input.
void FuzzLoad(const uint8_t* pData, size_t uSize, Findings& findings);
// One edit of the file: deletion of a page, or insertion, replacement or appending of a small
// bitmap; without a fault the result is checked in full, with one it must agree with the run
// without. With the first control's high bit, one of the in-place timing, sequence and hotspot
// edits instead.
void FuzzEdit(const uint8_t* pData, size_t uSize, Findings& findings);
// A bitmap of the input's size, depth and region saved as a new file, perhaps a second page
// added, and both loaded back and compared with what was saved.
void FuzzSave(const uint8_t* pData, size_t uSize, Findings& findings);

// The validator's structure walk of any input, held against the edit check's walk of the same
// bytes.
void FuzzCheck(const uint8_t* pData, size_t uSize, Findings& findings);

// The map of any input, with the load's flags or without and perhaps a stream fault: bounded by
// the file, every finding with a code, each page's display time that of the load.
void FuzzMap(const uint8_t* pData, size_t uSize, Findings& findings);

// The number of control bytes each target takes from the end of its input.
inline constexpr size_t kInfoControls = 2;
inline constexpr size_t kLoadControls = 5;
inline constexpr size_t kEditControls = 5;
inline constexpr size_t kSaveControls = 6;
inline constexpr size_t kMapControls = 1;

// Runs the entry that a crash input's file name names (its prefix up to the first '-': "info",
// "load", "edit", "save", "check" or "map"); false for a name that names none.
bool RunFuzzEntryFor(const std::string& fileName, const std::vector<uint8_t>& bytes,
                     Findings& findings);

}  // namespace anitest
