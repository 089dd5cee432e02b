// The widget's root view: the dark card around the status content, carrying the toggle link.
#pragma once

#include "host/ui/View.h"
#include "model/ZeltoWidgetEntry.h"

namespace zelto {

struct ZeltoWidgetView {
  ZeltoWidgetEntry entry;

  ui::View body() const;
};

}  // namespace zelto
