// View values: immutable trees built from colours, texts, shapes, stacks and modifiers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Alignment.h"
#include "host/ui/Color.h"
#include "host/ui/Font.h"

namespace zelto::ui {

struct ViewNode;

// A key looked up in the localization table when the text is shown.
struct LocalizedStringKey {
  std::string key;
  explicit LocalizedStringKey(std::string text) : key(std::move(text)) {}
};

// An immutable view; a modifier returns a new view that wraps this one, and copies share nodes.
// Bad lengths are cleaned here: negative, NaN and infinite lengths count as 0.
class View {
 public:
  View();             // an empty view that takes no space
  View(Color color);  // a colour fills the space it is offered
  explicit View(std::shared_ptr<const ViewNode> node);

  View padding(double length) const;
  View padding(EdgeInsets insets) const;
  View frame(double width, double height, Alignment alignment = Alignment::center()) const;
  // Environment writers: they reach every descendant that sets no value of its own. An absent
  // value restores the default (primary colour, body font, no line limit). A limit below 1 is 1.
  View foregroundColor(std::optional<Color> color) const;
  View font(std::optional<Font> font) const;
  View lineLimit(std::optional<int> limit) const;
  // The link a tap on this view delivers; absent means no link.
  View widgetURL(std::optional<std::string> url) const;

  // The tree as indented text, one node a line, with the toolkit's type names.
  std::string description() const;

  const ViewNode& node() const { return *node_; }

 private:
  std::shared_ptr<const ViewNode> node_;
};

// A text view. Its own font and colour belong to this text only and win over the environment.
class Text {
 public:
  explicit Text(LocalizedStringKey key);      // looked up at display time
  static Text verbatim(std::string content);  // shown as it is

  Text font(Font font) const;
  Text foregroundColor(Color color) const;
  operator View() const;

  // View modifiers, so that a styled text goes on as a view.
  View padding(double length) const { return View(*this).padding(length); }
  View padding(EdgeInsets insets) const { return View(*this).padding(insets); }
  View frame(double width, double height, Alignment alignment = Alignment::center()) const {
    return View(*this).frame(width, height, alignment);
  }
  View lineLimit(std::optional<int> limit) const { return View(*this).lineLimit(limit); }
  View widgetURL(std::optional<std::string> url) const {
    return View(*this).widgetURL(std::move(url));
  }
  std::string description() const { return View(*this).description(); }

 private:
  Text(std::string content, bool localized) : content_(std::move(content)), localized_(localized) {}

  std::string content_;
  bool localized_ = false;
  std::optional<Font> font_;
  std::optional<Color> color_;
};

// Children layered back to front, each placed by `alignment`.
View ZStack(Alignment alignment, std::vector<View> children);
// A column or a row. An absent spacing is the default of 8 points between every two children.
View VStack(HorizontalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children);
View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
// Flexible space along the enclosing stack's axis; an absent minimum length is 8 points.
View Spacer(std::optional<double> minLength = std::nullopt);

struct Circle {
  View fill(Color color) const;
};

// A system icon followed by a title that is looked up at display time.
View Label(LocalizedStringKey title, std::string systemImage);

}  // namespace zelto::ui
