// What the editing commands tell a user when an edit is refused or its session does not commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/edit_session.h"

namespace anitool {

// One line on stderr: "anitool: SUBJECT: RESULT_NAME (code): meaning".
void Fail(const std::string& subject, int32_t nResult, const std::string& meaning);

// Reports how an edit session that did not commit ended; onEditFailure reports the edit's own
// failure (it may do nothing when the edit reported itself). 0 when the session committed.
int FinishEdit(const std::string& file, const Nimbrel::Kernel::Codecs::EditReport& report,
               const std::function<void(int32_t)>& onEditFailure);

// FinishEdit for a session of CreateFileSafely, where a failed copy means that the new file
// could not be made beside FILE.
int FinishCreate(const std::string& file, const Nimbrel::Kernel::Codecs::EditReport& report,
                 const std::function<void(int32_t)>& onEditFailure);

}  // namespace anitool
