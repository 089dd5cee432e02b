// Internal to the renderer: moving pixels between cairo's premultiplied form and RgbaImage.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>

#include "host/render/Image.h"

namespace zelto::render {

// Whether an image of this size has pixels, and its RGBA bytes fit an int.
bool sensibleImageSize(int width, int height);
// The pixels of a flushed ARGB32 image surface, un-premultiplied.
RgbaImage imageFromSurface(cairo_surface_t* surface);
// The PNG of a flushed ARGB32 or RGB24 image surface, as encodePng(imageFromSurface(surface))
// makes it, without the whole straight copy.
std::optional<std::string> encodeSurfacePng(cairo_surface_t* surface, std::string* error);
// A new ARGB32 image surface holding `image`; the caller destroys it.
cairo_surface_t* surfaceFromImage(const RgbaImage& image);

}  // namespace zelto::render
