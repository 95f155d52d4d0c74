// `anitool preview`.
#include "tools/commands/preview_command.h"

#include <iostream>

namespace anitool {

int RunPreview(const std::string& path, const std::string& out, const PreviewOptions& options) {
    (void)options;
    std::cerr << "anitool: preview of " << path << " as " << out << " is not built yet\n";
    return 1;
}

}  // namespace anitool
