// In-place edits of the animation's timing and order: the display time of one step or of all,
// the default display time, and the whole sequence. Declared with the other operations in
// codec/codec.h.
#pragma once

#include "codec/codec.h"
