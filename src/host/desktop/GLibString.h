// A string GLib hands over for the caller to free, freed with g_free when it goes.
#pragma once

#include <glib.h>

#include <memory>

namespace zelto::desktop {

struct GFreeDeleter {
  void operator()(void* pointer) const { g_free(pointer); }
};
using GOwnedString = std::unique_ptr<char, GFreeDeleter>;

}  // namespace zelto::desktop
