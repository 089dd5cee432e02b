// The card's drawing area: a GtkDrawingArea whose accessible object offers one action, "click",
// so an assistive technology can activate the card as a pointer or key would.
#pragma once

#include <gtk/gtk.h>

namespace zelto::desktop {

using CardActivation = void (*)(void* data);

// A new drawing area; `activate(data)` runs, from the main loop, when its action is done.
GtkWidget* cardAreaNew(CardActivation activate, void* data);

// What the action is said to do (the card's own word for it, e.g. "Disconnect").
void cardAreaSetActionDescription(GtkWidget* area, const char* description);

}  // namespace zelto::desktop
