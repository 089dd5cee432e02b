/*
 * Builds immutable view trees and prints them as text. Each factory or modifier fills one
 * ViewNode, cleans its lengths, and freezes it behind a shared pointer to const. A modifier makes
 * a new node whose only child is the view it modifies. Text is a plain value that holds its
 * content, font and colour, and it becomes a node only when it is converted to a View. description
 * walks the finished tree depth first and writes one indented line per node.
 */
#include "host/ui/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/foundation/JsonWriter.h"
#include "host/ui/NumberText.h"
#include "host/ui/ViewNode.h"

namespace zelto::ui {

namespace {

// NaN, both infinities and negatives all become 0; for example -3 gives 0 and 12.5 stays 12.5.
double cleanLength(double value) { return std::isfinite(value) ? std::max(value, 0.0) : 0.0; }

// An absent length stays absent, so the stack or spacer keeps its default instead of getting 0.
std::optional<double> cleanLength(std::optional<double> value) {
  if (!value) return std::nullopt;
  return cleanLength(*value);
}

// Every node is frozen as a shared const node, so copies of a View share it and nothing can change
// it later.
View make(ViewNode node) { return View(std::make_shared<const ViewNode>(std::move(node))); }

// The wrapped view is copied into the modifier's children as a View, so its node is shared rather
// than duplicated.
View wrap(const View& content, ViewNode modifier) {
  modifier.children = {content};
  return make(std::move(modifier));
}

// All three environment modifiers share one kind; `key` tells which of the node's optional fields
// holds the value.
ViewNode environmentWriter(EnvironmentKey key) {
  ViewNode node;
  node.kind = ViewKind::environment;
  node.key = key;
  return node;
}

// Texts come from the store and may hold anything; the dump escapes them as JSON does, so that
// no control character reaches the terminal.
std::string quoted(const std::string& text) { return foundation::jsonString(text); }

// The return after the switch handles a value outside the enum by falling back to "center".
std::string alignmentText(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return "leading";
    case HorizontalAlignment::center:
      return "center";
    case HorizontalAlignment::trailing:
      return "trailing";
  }
  return "center";
}

std::string alignmentText(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return "top";
    case VerticalAlignment::center:
      return "center";
    case VerticalAlignment::bottom:
      return "bottom";
  }
  return "center";
}

// A centre on one axis leaves only the other axis's name. Otherwise the vertical name is followed
// by the capitalised horizontal name: top with leading gives "topLeading", and both centre give
// "center".
std::string alignmentText(Alignment alignment) {
  if (alignment.vertical == VerticalAlignment::center) return alignmentText(alignment.horizontal);
  std::string vertical = alignmentText(alignment.vertical);
  if (alignment.horizontal == HorizontalAlignment::center) return vertical;
  std::string horizontal = alignmentText(alignment.horizontal);
  // The names are lowercase ASCII, so this shift makes the first letter uppercase.
  horizontal[0] = static_cast<char>(horizontal[0] - 'a' + 'A');
  return vertical + horizontal;
}

std::string optionalText(const std::optional<double>& value) {
  return value ? numberText(*value) : "nil";
}

// A localized text prints as "key:" and a verbatim one as "verbatim:". Font and colour appear only
// when the text set them itself.
std::string textText(const TextContent& text) {
  std::string out = (text.localized ? "key: " : "verbatim: ") + quoted(text.string);
  if (text.font) out += ", font: " + text.font->description();
  if (text.color) out += ", foregroundColor: " + text.color->description();
  return out;
}

// Only the field that `key` selects is printed; the other optional fields are ignored.
std::string environmentText(const ViewNode& node) {
  switch (node.key) {
    case EnvironmentKey::foregroundColor:
      return "foregroundColor: " +
             (node.foregroundColor ? node.foregroundColor->description() : std::string("nil"));
    case EnvironmentKey::font:
      return "font: " + (node.font ? node.font->description() : std::string("nil"));
    case EnvironmentKey::lineLimit:
      return "lineLimit: " + (node.lineLimit ? std::to_string(*node.lineLimit) : "nil");
  }
  return "";
}

std::string nodeText(const ViewNode& node) {
  switch (node.kind) {
    case ViewKind::empty:
      return "EmptyView";
    case ViewKind::color:
      return "Color(" + node.color.description() + ")";
    case ViewKind::text:
      return "Text(" + textText(node.text) + ")";
    case ViewKind::spacer:
      return "Spacer(minLength: " + optionalText(node.length) + ")";
    case ViewKind::circle:
      return "_ShapeView<Circle>(fill: " + node.color.description() + ")";
    case ViewKind::label:
      return "Label(" + textText(node.text) + ", systemImage: " + quoted(node.systemImage) + ")";
    case ViewKind::zStack:
      return "ZStack(alignment: " + alignmentText(node.alignment) + ")";
    case ViewKind::vStack:
      return "VStack(alignment: " + alignmentText(node.alignment.horizontal) +
             ", spacing: " + optionalText(node.length) + ")";
    case ViewKind::hStack:
      return "HStack(alignment: " + alignmentText(node.alignment.vertical) +
             ", spacing: " + optionalText(node.length) + ")";
    case ViewKind::padding:
      return "ModifiedContent(_PaddingLayout(top: " + numberText(node.insets.top) +
             ", leading: " + numberText(node.insets.leading) +
             ", bottom: " + numberText(node.insets.bottom) +
             ", trailing: " + numberText(node.insets.trailing) + "))";
    case ViewKind::frame:
      return "ModifiedContent(_FrameLayout(width: " + numberText(node.size.width) +
             ", height: " + numberText(node.size.height) +
             ", alignment: " + alignmentText(node.alignment) + "))";
    case ViewKind::environment:
      return "ModifiedContent(_EnvironmentKeyWritingModifier(" + environmentText(node) + "))";
    case ViewKind::widgetURL:
      return "ModifiedContent(widgetURL(" + (node.url ? quoted(*node.url) : std::string("nil")) +
             "))";
  }
  return "";
}

// Pre-order with two spaces per level, so a VStack holding one Text gives "VStack(...)\n
// Text(...)\n".
void describe(const ViewNode& node, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += nodeText(node);
  out += '\n';
  for (const View& child : node.children) describe(child.node(), depth + 1, out);
}

// Shared by all three stacks; a ZStack passes no spacing, so its `length` stays absent.
View stack(ViewKind kind, Alignment alignment, std::optional<double> spacing,
           std::vector<View> children) {
  ViewNode node;
  node.kind = kind;
  node.alignment = alignment;
  node.length = cleanLength(spacing);
  node.children = std::move(children);
  return make(std::move(node));
}

}  // namespace

View::View() : node_(std::make_shared<const ViewNode>()) {}

View::View(Color color) {
  ViewNode node;
  node.kind = ViewKind::color;
  node.color = color;
  node_ = std::make_shared<const ViewNode>(std::move(node));
}

// A null pointer is replaced by an empty node, so node() never dereferences null.
View::View(std::shared_ptr<const ViewNode> node)
    : node_(node ? std::move(node) : std::make_shared<const ViewNode>()) {}

View View::padding(double length) const { return padding(EdgeInsets::all(length)); }

View View::padding(EdgeInsets insets) const {
  ViewNode node;
  node.kind = ViewKind::padding;
  // Each edge is cleaned separately: {-4, 10, NaN, 2} becomes {0, 10, 0, 2}.
  node.insets = {cleanLength(insets.top), cleanLength(insets.leading), cleanLength(insets.bottom),
                 cleanLength(insets.trailing)};
  return wrap(*this, std::move(node));
}

View View::frame(double width, double height, Alignment alignment) const {
  ViewNode node;
  node.kind = ViewKind::frame;
  node.size = {cleanLength(width), cleanLength(height)};
  node.alignment = alignment;
  return wrap(*this, std::move(node));
}

View View::foregroundColor(std::optional<Color> color) const {
  ViewNode node = environmentWriter(EnvironmentKey::foregroundColor);
  node.foregroundColor = color;
  return wrap(*this, std::move(node));
}

View View::font(std::optional<Font> font) const {
  ViewNode node = environmentWriter(EnvironmentKey::font);
  // An absent font leaves `node.font` empty, which the environment treats as a reset to the
  // default font.
  if (font) node.font = Font::system(font->size, font->weight, font->design);
  return wrap(*this, std::move(node));
}

View View::lineLimit(std::optional<int> limit) const {
  ViewNode node = environmentWriter(EnvironmentKey::lineLimit);
  // Limits below 1 are clamped, so 0 or -3 becomes 1; an absent limit stays absent and removes the
  // limit.
  if (limit) node.lineLimit = std::max(*limit, 1);
  return wrap(*this, std::move(node));
}

View View::widgetURL(std::optional<std::string> url) const {
  ViewNode node;
  node.kind = ViewKind::widgetURL;
  // An absent url still adds a widgetURL node, and it prints as nil.
  node.url = std::move(url);
  return wrap(*this, std::move(node));
}

std::string View::description() const {
  std::string out;
  describe(*node_, 0, out);
  return out;
}

Text::Text(LocalizedStringKey key) : Text(std::move(key.key), true) {}

Text Text::verbatim(std::string content) { return Text(std::move(content), false); }

// Works on a copy, so the original Text is unchanged; the font is rebuilt through Font::system,
// just as View::font does.
Text Text::font(Font font) const {
  Text copy = *this;
  copy.font_ = Font::system(font.size, font.weight, font.design);
  return copy;
}

Text Text::foregroundColor(Color color) const {
  Text copy = *this;
  copy.color_ = color;
  return copy;
}

// Each conversion builds a new node, and the text's own font and colour travel with it in
// TextContent.
Text::operator View() const {
  ViewNode node;
  node.kind = ViewKind::text;
  node.text = {content_, localized_, font_, color_};
  return make(std::move(node));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  return stack(ViewKind::zStack, alignment, std::nullopt, std::move(children));
}

View VStack(HorizontalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children) {
  // A VStack uses only the horizontal alignment; the vertical part is set to centre just to fill
  // the struct.
  return stack(ViewKind::vStack, Alignment{alignment, VerticalAlignment::center}, spacing,
               std::move(children));
}

View HStack(VerticalAlignment alignment, std::optional<double> spacing,
            std::vector<View> children) {
  return stack(ViewKind::hStack, Alignment{HorizontalAlignment::center, alignment}, spacing,
               std::move(children));
}

View Spacer(std::optional<double> minLength) {
  ViewNode node;
  node.kind = ViewKind::spacer;
  // The minimum length is cleaned, but an absent one stays absent so the default still applies.
  node.length = cleanLength(minLength);
  return make(std::move(node));
}

View Circle::fill(Color color) const {
  ViewNode node;
  node.kind = ViewKind::circle;
  // A circle keeps its fill in the same `color` field that a Color view uses.
  node.color = color;
  return make(std::move(node));
}

View Label(LocalizedStringKey title, std::string systemImage) {
  ViewNode node;
  node.kind = ViewKind::label;
  // A label's title is always a localized key and carries no font or colour of its own.
  node.text = {std::move(title.key), true, std::nullopt, std::nullopt};
  node.systemImage = std::move(systemImage);
  return make(std::move(node));
}

}  // namespace zelto::ui
