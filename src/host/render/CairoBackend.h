// Internal to the renderer: draws a display list with cairo, on any surface.
#pragma once

#include <cairo.h>

#include "host/render/DisplayList.h"
#include "host/render/TextEngine.h"

namespace zelto::render {

// Draws `list` in user space (points); the caller sets the scale on `cr`.
void drawDisplayList(cairo_t* cr, const DisplayList& list, TextEngine& text);

// Our own vector drawings of system images, filling `symbol.frame`; unknown names draw nothing.
void drawSystemImage(cairo_t* cr, const DrawSymbol& symbol);

}  // namespace zelto::render
