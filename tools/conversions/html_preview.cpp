// The web page of `anitool preview FILE -o OUT.html`.
#include "tools/conversions/html_preview.h"

namespace anitool {

std::string HtmlPreview(const CursorAnimation& animation, const std::string& name) {
    (void)animation;
    return "<!DOCTYPE html><title>" + name + "</title>";
}

}  // namespace anitool
