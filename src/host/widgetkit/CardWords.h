// A card's content as words: its texts in reading order, looked up as the card shows them, and
// its link. Taken from the same view tree the renderer draws, so words and picture never differ.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ui/TextMeasurer.h"
#include "host/ui/View.h"

namespace zelto::widgetkit {

struct CardWords {
  std::string title;                 // the first text, the card's heading ("" when it has none)
  std::vector<std::string> lines;    // the other plain texts, in reading order
  std::vector<std::string> actions;  // the titles of labels (texts with an icon), in order
  std::optional<std::string> url;    // the outermost link, if any

  // The lines and then the actions, joined by `separator`: what a screen reader or a one-line
  // summary says after the title.
  std::string summary(std::string_view separator) const;
};

// Walks `view` depth first, back to front, as a reader of the drawn card would see it. Keys are
// looked up with `localizer` (null: shown as themselves).
CardWords cardWords(const ui::View& view, const ui::Localizer* localizer);

}  // namespace zelto::widgetkit
