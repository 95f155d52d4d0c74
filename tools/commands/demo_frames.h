// Frames the demo draws itself: a spinner and two single frames for the edit commands.
#pragma once

#include <string>

namespace anitool {

// Writes DIR/spinner-1.png .. spinner-8.png (32 x 32, a ring of dots with transparency, few
// colours), DIR/insert.png (a 24-bit colour wheel) and DIR/replace.png (a two-colour cross).
int RunDemoFrames(const std::string& dir);

}  // namespace anitool
