/*
 * Walks a view tree depth first and collects its words. The first Text becomes the title, later
 * texts become lines, and label titles become actions. Keys are localized when a localizer is
 * given, and each text is bounded by the renderer's shownText. summary then joins the lines and
 * actions.
 */
#include "host/widgetkit/CardWords.h"

#include "host/render/PangoTextMeasurer.h"
#include "host/ui/ViewNode.h"

namespace zelto::widgetkit {
namespace {

class Walker {
 public:
  explicit Walker(const ui::Localizer* localizer) : localizer_(localizer) {}

  // Texts and labels end the walk on that branch; stacks and modifiers, widgetURL included, go on
  // into their children.
  void visit(const ui::View& view) {
    const ui::ViewNode& node = view.node();
    switch (node.kind) {
      case ui::ViewKind::text:
        addText(shown(node.text));
        return;
      case ui::ViewKind::label:
        words_.actions.push_back(shown(node.text));
        return;
      case ui::ViewKind::widgetURL:
        // Only the first widgetURL with a value, in pre-order, is kept; a nil url does not block a
        // deeper one.
        if (!words_.url && node.url) words_.url = node.url;
        break;
      default:
        break;
    }
    for (const ui::View& child : node.children) visit(child);
  }

  CardWords take() { return std::move(words_); }

 private:
  // Bounded as the renderer bounds what it shapes, so a huge name never makes a huge line.
  std::string shown(const ui::TextContent& text) const {
    if (text.localized && localizer_ != nullptr) {
      return render::shownText(localizer_->localizedString(text.string));
    }
    return render::shownText(text.string);
  }

  void addText(std::string text) {
    // The title is taken once even when the first text is empty.
    if (!sawTitle_) {
      words_.title = std::move(text);
      sawTitle_ = true;
    } else {
      words_.lines.push_back(std::move(text));
    }
  }

  const ui::Localizer* localizer_;
  CardWords words_;
  bool sawTitle_ = false;
};

}  // namespace

std::string CardWords::summary(std::string_view separator) const {
  // An empty text shows nothing, so it says nothing either.
  std::string out;
  bool first = true;
  for (const auto* list : {&lines, &actions}) {
    for (const std::string& text : *list) {
      // Empty texts are skipped entirely, so no separator is doubled: lines {"a", ""} with actions
      // {"b"} and ", " give "a, b".
      if (text.empty()) continue;
      if (!first) out += separator;
      out += text;
      first = false;
    }
  }
  return out;
}

CardWords cardWords(const ui::View& view, const ui::Localizer* localizer) {
  Walker walker(localizer);
  walker.visit(view);
  return walker.take();
}

}  // namespace zelto::widgetkit
