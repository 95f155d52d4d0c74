// The GdkPixbufAnimation the module hands to gdk-pixbuf: the steps of an AniFrames, each page
// decoded when first shown and kept within the frame cache's budget.
#pragma once

// The animation's class interface takes GTimeVal, which newer GLib marks deprecated.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "gdk-pixbuf/ani_frames.h"

namespace nimbrel_pixbuf {

/// A new animation over FRAMES, whose first step's page is FIRST (already decoded, so that the
/// still image and the loader's first pixbuf need no second decode; its pixels move into the
/// pixbuf). Null when GLib cannot make the pixbuf.
GdkPixbufAnimation* NewAnimation(std::unique_ptr<AniFrames> frames, Frame& first);

/// A pixbuf of FRAME (RGBA, with the x_hot and y_hot options of a cursor), which takes the
/// frame's pixels; null when it cannot be made.
GdkPixbuf* PixbufOfFrame(Frame& frame);

}  // namespace nimbrel_pixbuf
