/// @file
/// The class the host instantiates: the codec's four entry points.
#pragma once

#include <cstdint>

#include "codec/result_codes.h"
#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

struct FileMap;

/// The ANI codec as the host sees it. It holds nothing: one instance may serve any number of
/// calls, in any order, and calls on different files may run at once on different threads when
/// the host's own services allow it.
///
/// Each entry point tests the record's type, calls the operation of the same name and returns its
/// result unchanged. A null record or one of another type gives RESULT_FAILURE.
class Codec : public Interfaces::DefaultCodec {
  public:
    Codec() = default;
    /// Takes an INFODISPATCH; see fltInfo(INFODISPATCH&).
    int32_t fltInfo(Object* pDispatch) override;
    /// Takes a LOADDISPATCH; see fltLoad(LOADDISPATCH&).
    int32_t fltLoad(Object* pDispatch) override;
    /// Takes a SAVEDISPATCH; see fltSave(SAVEDISPATCH&).
    int32_t fltSave(Object* pDispatch) override;
    /// Takes a DELETEPAGEDISPATCH; see fltDeletePage(DELETEPAGEDISPATCH&).
    int32_t fltDeletePage(Object* pDispatch) override;
    /// Beyond the classic four: takes a PAGEINDEXDISPATCH; see fltPageIndex.
    int32_t fltPageIndex(Object* pDispatch);

    // In-place edits beyond the classic four; each takes its own record (see
    // host/codec_interfaces.h) and returns RESULT_FAILURE for a record of another type.

    /// Takes a STEPRATEDISPATCH; see fltSetStepRate(STEPRATEDISPATCH&).
    int32_t fltSetStepRate(Object* pDispatch);
    /// Takes a HOTSPOTDISPATCH; see fltSetHotspot(HOTSPOTDISPATCH&).
    int32_t fltSetHotspot(Object* pDispatch);
    /// Takes a SEQUENCEDISPATCH; see fltSetSequence(SEQUENCEDISPATCH&).
    int32_t fltSetSequence(Object* pDispatch);
    /// Takes a DEFAULTRATEDISPATCH; see fltSetDefaultRate(DEFAULTRATEDISPATCH&).
    int32_t fltSetDefaultRate(Object* pDispatch);
};

// The operations behind the entry points.

/// Fills pDispatch.pInfo from the headers of the stream pDispatch.fd, which the host opened and
/// closes; it reads headers only and leaves the stream where its last read left it. A page
/// number outside 1 to the page count in pDispatch.pLoadFileOption is set to the last page.
int32_t fltInfo(INFODISPATCH& pDispatch);
/// Decodes one page into pDispatch.pBitmap, which the host has described as the page is (see
/// FILEINFO): sets its palette, resolution, ViewPerspective, Order, Delay and region and hands
/// each row, bottom row first, to pDispatch.pfnCallback. Returns 1, or the callback's first
/// result other than 1, or a failure code.
int32_t fltLoad(LOADDISPATCH& pDispatch);
/// Writes pDispatch.pBitmap as one page: a new file, or appended to, inserted into or replacing
/// a page of an existing file, which is edited in place and not restored on failure. Calls
/// SaveFileClean exactly once whenever it called SaveFileInit.
int32_t fltSave(SAVEDISPATCH& pDispatch);
/// Removes page pDispatch.nPage of an existing file in place; the only page of a file cannot be
/// removed (RESULT_ONLY_PAGE).
int32_t fltDeletePage(DELETEPAGEDISPATCH& pDispatch);
/// Lists where each page's chunk starts, with one walk of the frame list of the stream
/// pDispatch.fd, which the host opened and closes: the positions that LOAD_OPTION_PAGE_POSITION
/// takes, so that a host loading every page does not have each load walk from page 1.
int32_t fltPageIndex(PAGEINDEXDISPATCH& pDispatch);
/// Beyond the classic four: the map of the stream fd (see read/file_map.h; the stream is left
/// open), one buffered pass over its layout with the steps a player shows, the tables chosen as a
/// load with uLoadFlags chooses them. RESULT_BAD_FORMAT for a stream that is no RIFF ACON form.
int32_t fltMapFile(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uLoadFlags,
                   FileMap& map);
/// Sets the display time of step nStep (from 1), or of every step for 0. A file without a rate
/// table gets one, each other step keeping iDispRate. RESULT_STEP_NOT_FOUND for a step outside
/// the file's steps.
int32_t fltSetStepRate(STEPRATEDISPATCH& pDispatch);
/// Sets the hotspot of page nPage in every directory entry of its resource (an icon resource
/// becomes a cursor). RESULT_PAGE_NOT_FOUND, RESULT_BAD_HOTSPOT outside an image of the page.
int32_t fltSetHotspot(HOTSPOTDISPATCH& pDispatch);
/// Replaces the sequence: nSteps, the seq table and bit 1 of bfAttributes follow, and a rate
/// table gets one entry per step, each the time that the step's page had at its first step.
/// RESULT_PAGE_NOT_FOUND when an entry names no page.
int32_t fltSetSequence(SEQUENCEDISPATCH& pDispatch);
/// Sets iDispRate, the display time of every step when the file has no rate table.
int32_t fltSetDefaultRate(DEFAULTRATEDISPATCH& pDispatch);

}  // namespace Nimbrel::Kernel::Codecs
