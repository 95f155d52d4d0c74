// The canonical rewrite of a file from its map: the layout the in-place edits take, written in
// one pass, every page's resource bytes, the INFO list and any unknown chunk kept as they are,
// the step tables sized to the steps and placed before the frame list, the sizes made true.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/file_map.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

/// REWRITE_FLAG_*: write the form the in-place edits take instead, no pad bytes between frames
/// (they step from frame to frame by size) and nothing after the frame list (they take it to be
/// last); fltFinishEdit makes the edited result canonical.
constexpr uint32_t REWRITE_FLAG_FOR_EDIT = 0x1;

/// What a rewrite does to a file, judged from its map.
struct LayoutPlan {
    bool bRefused = false;    ///< the file is not one the rewrite keeps whole (see finding)
    std::string refusalCode;  ///< the map's finding ("pages-missing", ...) or "not-ani"
    std::string refusalText;
    bool bCanonical = false;           ///< the rewrite would give the same bytes
    bool bEditableInPlace = false;     ///< canonical, and the in-place edits take it as it is
    std::vector<std::string> changes;  ///< one short phrase each: "the rate table moved ..."
    std::vector<std::string> dropped;  ///< what is left out: bytes no reader reads
    bool bTrailing = false;            ///< chunks follow the frame list in the canonical layout
    int64_t nLength = 0;               ///< of the rewritten file
};

/// Changes a rewrite makes on its way, so that an edit of these fields is one streaming copy.
/// Each value is checked against the file first (RESULT_STEP_NOT_FOUND, RESULT_PAGE_NOT_FOUND,
/// RESULT_BAD_HOTSPOT, nothing written).
struct LayoutChanges {
    bool bHotspot = false;     ///< set the hotspot (every entry; the resource becomes a cursor)
    int32_t nHotspotPage = 0;  ///< the page from 1; 0: every page
    uint16_t uHotspotX = 0;
    uint16_t uHotspotY = 0;
    /// Steps (from 0) and their new times; a file without a rate table gets one, its other
    /// steps keeping the times they had.
    std::vector<std::pair<int32_t, uint32_t>> stepJiffies;
    bool bDefaultRate = false;  ///< set iDispRate
    uint32_t uDefaultRate = 0;

    /// A page edit, its counts and step tables made as the codec's in-place save and page
    /// deletion make them (the added step at the page's number, the seq table renumbered; a
    /// deleted page's steps gone), with their result codes: RESULT_ONLY_PAGE,
    /// RESULT_PAGE_NOT_FOUND, RESULT_BAD_FORMAT where they refuse.
    enum class PageEdit { None, Insert, Replace, Delete };
    PageEdit pageEdit = PageEdit::None;
    /// Insert: the new page's number from 1 (0 or past the last page: after the last page, the
    /// last step). Replace: the page (0 or past the last: the last). Delete: the page.
    int32_t nEditPage = 0;
    /// Insert: the added step's time, in a file with a rate table (0 as the classic save gives).
    uint32_t uAddedJiffies = 0;
    /// Insert and Replace: the new page is page 1 of this stream (a one-page file the codec's
    /// save made, say in memory), its chunk copied byte for byte.
    KernelCodecsRedirects* pPageRedirects = nullptr;
    FileHandle pageSource = nullptr;
    /// A new sequence (pages from 0), set as the in-place sequence edit sets it: each new step
    /// takes the time its page had at its first old step; empty: one step per page, no seq.
    /// Applied after the page edit, and the step times after it.
    bool bSequence = false;
    std::vector<int32_t> sequence;
};

/// Judges the file of MAP (made with the load flags the rewrite will be given).
void fltPlanLayout(const FileMap& map, LayoutPlan& plan);

/// Maps the stream source and writes its canonical layout to the stream target from offset 0,
/// then cuts target there (a zero-length write). Both stay open. RESULT_BAD_FORMAT, and nothing
/// written, for a file the plan refuses; a failed read or write gives its code, target then
/// holding part of the file. uLoadFlags chooses the tables as the loads that will read the file.
/// With pChanges (ignored with REWRITE_FLAG_FOR_EDIT) the rewrite also makes those changes;
/// plan still tells what the rewrite does to the layout alone.
int32_t fltRewriteLayout(KernelCodecsRedirects* pRedirects, FileHandle source, FileHandle target,
                         uint32_t uLoadFlags, uint32_t uRewriteFlags, LayoutPlan& plan,
                         const LayoutChanges* pChanges = nullptr);

/// fltRewriteLayout of a source already mapped: MAP is source's, made with the load flags the
/// rewrite is to take, so that a caller who judged the file by its map reads it only once more,
/// to copy it.
int32_t fltRewriteMapped(KernelCodecsRedirects* pRedirects, const FileMap& map, FileHandle source,
                         FileHandle target, uint32_t uRewriteFlags, LayoutPlan& plan,
                         const LayoutChanges* pChanges = nullptr);

/// Makes target canonical again after an in-place edit of the form REWRITE_FLAG_FOR_EDIT wrote
/// from source: each odd frame gets its pad byte, the chunks that follow source's frame list are
/// appended and the RIFF size is made true.
int32_t fltFinishEdit(KernelCodecsRedirects* pRedirects, FileHandle source, FileHandle target,
                      uint32_t uLoadFlags);

/// A whole animation written in one pass, front to back: the headers and tables first, then
/// each page's chunk copied byte for byte from a file the codec's save made of it, then the two
/// sizes set. Memory holds the tables and one copy block, not the pages.
class AnimationWriter {
  public:
    /// Starts the file on target (written from offset 0, cut to size at Finish). anih gives the
    /// header's fields (nFrames, nSteps and bit 1 of bfAttributes are set from the counts
    /// here); rate, when not null, holds one time per step; seq, when not null, one page index
    /// (from 0) per step, else the steps are the pages in order. pInfo, when not null, is a
    /// whole LIST INFO chunk of even length, written where the canonical layout has it: before
    /// anih.
    int32_t Begin(KernelCodecsRedirects* pRedirects, FileHandle target, const MapHeader& anih,
                  int32_t nPages, const std::vector<uint32_t>* pRate,
                  const std::vector<int32_t>* pSeq, const std::vector<uint8_t>* pInfo = nullptr);
    /// Appends page uPage (from 1) of source (a stream of pSourceRedirects, which may be other
    /// than the target's), whose map is sourceMap, with its pad byte when odd.
    int32_t AddPage(KernelCodecsRedirects* pSourceRedirects, FileHandle source,
                    const FileMap& sourceMap, size_t uPage);
    /// Sets the frame list's and the RIFF form's sizes and cuts the file there. RESULT_FAILURE
    /// when fewer or more pages were added than Begin was told.
    int32_t Finish();

  private:
    KernelCodecsRedirects* pRedirects_ = nullptr;
    FileHandle target_ = nullptr;
    int32_t nPages_ = 0;
    int32_t nAdded_ = 0;
    int64_t nListAt_ = 0;
    int64_t nAt_ = 0;
    int32_t nFailed_ = 0;
};

}  // namespace Nimbrel::Kernel::Codecs
