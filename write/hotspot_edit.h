// In-place edit of one page's hotspot. Declared with the other operations in codec/codec.h.
#pragma once

#include "codec/codec.h"
