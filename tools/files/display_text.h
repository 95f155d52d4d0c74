// Names and text from files, made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace anitool {

// TEXT with everything a terminal would act on shown as an escape: \n, \r and \t, other control
// characters (C0, DEL and C1, also when written in UTF-8) and bytes that are not valid UTF-8 as
// \xHH, and the characters that reorder the text around them (bidirectional embeddings,
// overrides and isolates) as \u202e and the like. Valid printable UTF-8 is kept as it is; a
// backslash is kept too, so that Windows paths stay readable.
std::string ForDisplay(std::string_view text);

}  // namespace anitool
