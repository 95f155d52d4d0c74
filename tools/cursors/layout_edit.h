// Edits of a file in any layout that loads, each one streaming copy: the edit session's copy is
// written once from the map, in the canonical layout, with the change on its way; a file whose
// layout was not the canonical one is told so in one line. Files the map refuses stay untouched,
// with the finding and what to do.
#pragma once

#include <functional>
#include <string>

#include "codec/layout_rewrite.h"
#include "host/edit_session.h"
#include "host/memory_stream.h"

namespace anitool {

// The plan of FILE's rewrite under the tool's load flags; false with a reason when it is no
// ANI file (it cannot be opened or is no RIFF ACON form).
bool PlanFileLayout(const std::string& file, Nimbrel::Kernel::Codecs::LayoutPlan& plan,
                    std::string& error);

// "rewrote the layout: the rate table moved before the frame list; dropped 3 bytes ..."
std::string DescribeRewrite(const Nimbrel::Kernel::Codecs::LayoutPlan& plan);

// The refusal of a file the map finds unreadable: its finding and what to do, one line.
std::string DescribeRefusal(const Nimbrel::Kernel::Codecs::LayoutPlan& plan);

// When the map refuses FILE, reports the refusal (DescribeRefusal) and returns true: an edit
// whose own first reading of a file failed tells the map's finding, as every edit does.
bool ReportRefusal(const std::string& file);

// Writes SOURCE's canonical layout over the file pszTarget (already there: it is cut to size),
// in the form the in-place edits take with bForEdit. The codec's result.
int32_t RewriteInto(const std::string& source, const char* pszTarget, bool bForEdit,
                    Nimbrel::Kernel::Codecs::LayoutPlan& plan,
                    const Nimbrel::Kernel::Codecs::LayoutChanges* pChanges = nullptr);

// An edit as one streaming copy of FILE in a session: the copy is written once, in the
// canonical layout, with the changes (a non-canonical FILE gets the line on its layout after the
// commit). A refusal of the map is reported (bReported); the codec's other results are left to
// the caller. The changes are chosen inside the session from the map of the original it holds
// locked (made once: it judges the layout, serves PREPARE and gives the rewrite its pieces):
// PREPARE fills CHANGES and may put a new page into MEMORY (a one-page file the codec's save
// made, opened as CHANGES' page stream, closed here). A result other than RESULT_SUCCESS from
// PREPARE ends the edit with it (the caller reports it, as with bReported). A file the map
// refuses is reported before PREPARE runs.
using RewritePreparation = std::function<int32_t(Nimbrel::Kernel::Codecs::LayoutChanges& changes,
                                                 Nimbrel::Kernel::Codecs::MemoryRedirects& memory,
                                                 const Nimbrel::Kernel::Codecs::FileMap& map)>;
Nimbrel::Kernel::Codecs::EditReport RewriteFileSafely(const std::string& file,
                                                      const RewritePreparation& prepare,
                                                      bool& bReported);

}  // namespace anitool
