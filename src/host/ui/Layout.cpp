/*
 * Lays out a view tree in a widget of a given size and returns the tree of placed nodes. layout
 * first builds an Element tree from the ViewNodes, folding environment modifiers into the texts
 * and labels below them, then asks the root for its size with the widget size proposed, centres
 * it, and places it recursively. Sizing is propose-and-choose: a parent proposes a ProposedSize
 * and the child answers a Size, rounded up to device pixels and cached per proposal on the
 * element, so the repeated asks from stack planning and placement cost one computation each. Text
 * sizes come from the context's measurer; without one, texts measure zero.
 */
#include "host/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "host/ui/ViewNode.h"

namespace zelto::ui {

namespace {

// Proposed along a stack's axis to ask a child for its largest size, and the flexibility given to
// spacers and to children whose largest size has no bound.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Gap between stack children when the stack gives no length.
constexpr double kDefaultSpacing = 8;
// A spacer's minimum length when it gives none.
constexpr double kDefaultSpacerLength = 8;
// A shape's length on any axis that is not proposed.
constexpr double kIdealShapeLength = 10;
// The default label style: a square icon about as tall as a line of the title, then a small gap.
constexpr double kLabelIconScale = 1.2;
constexpr double kLabelSpacingScale = 0.3;
// Keeps sums such as 37.333... * 3 from snapping up a whole pixel.
constexpr double kSnapTolerance = 1e-7;
// Above this, fitting lines are not cast to int, keeping the cast in range.
constexpr double kMaxLines = 1e6;
// Wrapped lines may differ a little in height from the font's line; this much still counts as
// the same number of lines.
constexpr double kLineTolerance = 0.25;

// none is used for the root and zStack children; a spacer with axis none grows on both axes.
enum class Axis { none, horizontal, vertical };

// Each unset field falls back to a default at the text: body font, primary colour, no line limit.
struct Environment {
  std::optional<Color> foregroundColor;
  std::optional<Font> font;
  std::optional<int> lineLimit;
};

// Groups views by how they are sized and placed; Element::type keeps which view it was, so a label
// is a stack kind with label type.
enum class ElementKind {
  empty,
  shape,
  text,
  image,
  spacer,
  stack,
  zStack,
  padding,
  frame,
  modifier
};

// One view of the tree with its environment applied, and the sizes it has chosen so far.
struct Element {
  ElementKind kind = ElementKind::empty;
  LayoutKind type = LayoutKind::emptyView;
  Axis axis = Axis::none;  // a stack's axis; for a spacer, the axis of the stack it is in
  Alignment alignment;
  double spacing = 0;
  std::optional<double> minLength;
  EdgeInsets insets;
  // For an image the icon's size, for a frame the frame's size; both are returned whatever is
  // proposed.
  Size fixedSize;
  std::optional<Color> fill;
  std::optional<LayoutNode::TextRun> text;
  std::optional<LayoutNode::Symbol> symbol;
  std::optional<std::string> url;
  std::vector<Element> children;

  // Each proposal seen with its snapped answer, searched linearly by sizeThatFits.
  std::vector<std::pair<ProposedSize, Size>> chosen;
  struct Measured {
    std::optional<double> width;
    std::optional<int> lineLimit;
    Size size;
  };
  // Text measurements per width and line limit; non-finite widths are stored as no width.
  std::vector<Measured> measured;
};

// These helpers read and build sizes relative to an axis; anything but horizontal takes the
// vertical branch, so Axis::none counts as vertical.
double along(Axis axis, Size size) { return axis == Axis::horizontal ? size.width : size.height; }
double across(Axis axis, Size size) { return axis == Axis::horizontal ? size.height : size.width; }
std::optional<double> along(Axis axis, ProposedSize p) {
  return axis == Axis::horizontal ? p.width : p.height;
}
std::optional<double> across(Axis axis, ProposedSize p) {
  return axis == Axis::horizontal ? p.height : p.width;
}
Size sizeOf(Axis axis, double alongLength, double acrossLength) {
  return axis == Axis::horizontal ? Size{alongLength, acrossLength}
                                  : Size{acrossLength, alongLength};
}
ProposedSize proposalOf(Axis axis, std::optional<double> alongLength,
                        std::optional<double> acrossLength) {
  return axis == Axis::horizontal ? ProposedSize{alongLength, acrossLength}
                                  : ProposedSize{acrossLength, alongLength};
}

// Where a child sits in the leftover space: a child 40 wide centred in 100 is offset 30.
double fraction(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::center:
      return 0.5;
    case HorizontalAlignment::trailing:
      return 1;
  }
  return 0.5;
}

double fraction(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return 0;
    case VerticalAlignment::center:
      return 0.5;
    case VerticalAlignment::bottom:
      return 1;
  }
  return 0.5;
}

// Negative, NaN and infinite lengths become 0.
double cleanLength(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// No proposal stays no proposal, so the child is still asked for its ideal size; otherwise the
// result stops at 0, e.g. 10 less insets of 16 is 0.
std::optional<double> shrink(std::optional<double> length, double by) {
  if (!length) return std::nullopt;
  return std::max(*length - by, 0.0);
}

// An environment modifier around a spacer still counts as a spacer; such a modifier always has the
// one child that buildContent gives it.
bool isSpacer(const Element& element) {
  if (element.kind == ElementKind::modifier) return isSpacer(element.children.front());
  return element.kind == ElementKind::spacer;
}

// Holds a reference to the context, which must outlive the engine, the pixel scale and a cache of
// line heights per font.
class Engine {
 public:
  explicit Engine(const LayoutContext& context)
      : context_(context),
        scale_(std::isfinite(context.scale) && context.scale > 0 ? context.scale : 1) {}

  Element build(const ViewNode& node, const Environment& environment, Axis stackAxis) const;
  Size sizeThatFits(Element& element, ProposedSize proposal);
  LayoutNode place(Element& element, ProposedSize proposal, Point origin);

  // Rounds to the nearest device pixel: at scale 2, 10.3 becomes 10.5.
  double snapPosition(double x) const { return std::round(x * scale_) / scale_; }

 private:
  struct StackPlan {
    std::vector<ProposedSize> proposals;
    std::vector<Size> sizes;
    Size size;
  };

  double snapSize(double x) const {
    // Rounds up so content is never cut; infinite lengths pass through so stack planning can still
    // see an unbounded largest size.
    return std::isfinite(x) ? std::ceil(x * scale_ - kSnapTolerance) / scale_ : x;
  }
  // Localizes when asked and a localizer exists, then lets the measurer adjust the text, so the
  // string kept is exactly the one measured and drawn.
  std::string shown(const TextContent& text) const {
    if (text.localized && context_.localizer) {
      const std::string localized = context_.localizer->localizedString(text.string);
      return context_.measurer ? context_.measurer->shownText(localized) : localized;
    }
    return context_.measurer ? context_.measurer->shownText(text.string) : text.string;
  }
  Element textElement(std::string text, std::optional<Font> font, std::optional<Color> color,
                      const Environment& environment) const;
  Size chooseSize(Element& element, ProposedSize proposal);
  Size measure(Element& element, std::optional<double> width, std::optional<int> lineLimit);
  std::optional<int> fittingLineLimit(Element& element, ProposedSize proposal);
  double lineHeight(const Font& font);
  StackPlan planStack(Element& element, ProposedSize proposal);

  const LayoutContext& context_;
  double scale_;
  std::vector<std::pair<Font, double>> lineHeights_;
};

// A font or colour set on the text itself wins over the environment's, which wins over the
// defaults; the line limit comes only from the environment.
Element Engine::textElement(std::string text, std::optional<Font> font, std::optional<Color> color,
                            const Environment& environment) const {
  Element element;
  element.kind = ElementKind::text;
  element.type = LayoutKind::text;
  element.text =
      LayoutNode::TextRun{std::move(text), font.value_or(environment.font.value_or(Font::body())),
                          color.value_or(environment.foregroundColor.value_or(Color::primary())),
                          environment.lineLimit};
  return element;
}

// stackAxis is handed down so each spacer learns the axis of the stack that holds it; modifiers
// pass it through unchanged.
Element Engine::build(const ViewNode& node, const Environment& environment, Axis stackAxis) const {
  Element element;
  auto buildChildren = [&](const Environment& childEnvironment, Axis childAxis) {
    for (const View& child : node.children) {
      element.children.push_back(build(child.node(), childEnvironment, childAxis));
    }
  };
  // A modifier made by hand without its content wraps an empty view.
  static const ViewNode kEmpty;
  // Modifiers with one content use only the first child.
  const ViewNode& content = node.children.empty() ? kEmpty : node.children.front().node();
  auto buildContent = [&](const Environment& childEnvironment) {
    element.children.push_back(build(content, childEnvironment, stackAxis));
  };
  switch (node.kind) {
    case ViewKind::empty:
      element.type = LayoutKind::emptyView;
      break;
    case ViewKind::color:
    case ViewKind::circle:
      element.kind = ElementKind::shape;
      element.type = node.kind == ViewKind::color ? LayoutKind::color : LayoutKind::circle;
      element.fill = node.color;
      break;
    case ViewKind::text:
      // Replaces the element wholesale, so a text has no children.
      element = textElement(shown(node.text), node.text.font, node.text.color, environment);
      break;
    case ViewKind::spacer:
      element.kind = ElementKind::spacer;
      element.type = LayoutKind::spacer;
      element.axis = stackAxis;
      element.minLength = node.length;
      break;
    case ViewKind::label: {
      const Font font = environment.font.value_or(Font::body());
      // A label becomes a horizontal stack of a square icon and a text, both scaled from the
      // environment font.
      element.kind = ElementKind::stack;
      element.type = LayoutKind::label;
      element.axis = Axis::horizontal;
      element.alignment = Alignment::center();
      element.spacing = kLabelSpacingScale * font.size;
      Element icon;
      icon.kind = ElementKind::image;
      icon.type = LayoutKind::image;
      icon.fixedSize = {kLabelIconScale * font.size, kLabelIconScale * font.size};
      icon.symbol = LayoutNode::Symbol{node.systemImage, font,
                                       environment.foregroundColor.value_or(Color::primary())};
      element.children.push_back(std::move(icon));
      element.children.push_back(
          textElement(shown(node.text), std::nullopt, std::nullopt, environment));
      break;
    }
    case ViewKind::zStack:
      element.kind = ElementKind::zStack;
      element.type = LayoutKind::zStack;
      element.alignment = node.alignment;
      // Children get no axis, so a spacer in a zStack grows on both axes.
      buildChildren(environment, Axis::none);
      break;
    case ViewKind::vStack:
    case ViewKind::hStack:
      element.kind = ElementKind::stack;
      element.type = node.kind == ViewKind::vStack ? LayoutKind::vStack : LayoutKind::hStack;
      element.axis = node.kind == ViewKind::vStack ? Axis::vertical : Axis::horizontal;
      element.alignment = node.alignment;
      element.spacing = node.length.value_or(kDefaultSpacing);
      buildChildren(environment, element.axis);
      break;
    case ViewKind::padding:
      element.kind = ElementKind::padding;
      element.type = LayoutKind::padding;
      element.insets = node.insets;
      buildContent(environment);
      break;
    case ViewKind::frame:
      element.kind = ElementKind::frame;
      element.type = LayoutKind::frame;
      element.fixedSize = node.size;
      element.alignment = node.alignment;
      buildContent(environment);
      break;
    case ViewKind::environment: {
      // A copy, so the change reaches only this subtree.
      Environment inner = environment;
      switch (node.key) {
        case EnvironmentKey::foregroundColor:
          inner.foregroundColor = node.foregroundColor;
          break;
        case EnvironmentKey::font:
          inner.font = node.font;
          break;
        case EnvironmentKey::lineLimit:
          inner.lineLimit = node.lineLimit;
          break;
      }
      element.kind = ElementKind::modifier;
      element.type = LayoutKind::environment;
      buildContent(inner);
      break;
    }
    case ViewKind::widgetURL:
      // The link goes on the wrapped view's own node; an inner link wins over an outer one.
      element = build(content, environment, stackAxis);
      if (!element.url) element.url = node.url;
      break;
  }
  return element;
}

Size Engine::sizeThatFits(Element& element, ProposedSize proposal) {
  // Cached sizes are already snapped, so a repeated proposal returns exactly the same answer.
  for (const auto& [asked, size] : element.chosen) {
    if (asked == proposal) return size;
  }
  Size size = chooseSize(element, proposal);
  size = {snapSize(size.width), snapSize(size.height)};
  element.chosen.emplace_back(proposal, size);
  return size;
}

Size Engine::measure(Element& element, std::optional<double> width, std::optional<int> lineLimit) {
  // An infinite width is treated as no width, so both share one cache entry.
  if (width && !std::isfinite(*width)) width.reset();
  for (const Element::Measured& known : element.measured) {
    if (known.width == width && known.lineLimit == lineLimit) return known.size;
  }
  Size size;
  if (context_.measurer) {
    size = context_.measurer->measure(element.text->text, element.text->font, width, lineLimit);
    // Negative or NaN results from the measurer become 0.
    size = {cleanLength(size.width), cleanLength(size.height)};
  }
  element.measured.push_back({width, lineLimit, size});
  return size;
}

// A text offered less height than it needs shows as many whole lines as fit, and never fewer
// than one; the tail of the last shown line is truncated.
std::optional<int> Engine::fittingLineLimit(Element& element, ProposedSize proposal) {
  const std::optional<int> limit = element.text->lineLimit;
  // Without a finite height proposal the environment's limit stands.
  if (!proposal.height || !std::isfinite(*proposal.height)) return limit;
  const double needed = measure(element, proposal.width, limit).height;
  const double available = *proposal.height + kSnapTolerance;
  // Compares the snapped height, as sizes are snapped before being chosen.
  if (snapSize(needed) <= available) return limit;
  const double lineHeight = this->lineHeight(element.text->font);
  // No measurer gives a zero line height, and the limit is kept.
  if (lineHeight <= 0) return limit;
  // Line height 20, needed 60 and 45 proposed: floor(45.0000001 / 20) is 2, below 3 - 0.25, so the
  // limit becomes 2.
  const double fitting = std::max(std::floor(available / lineHeight), 1.0);
  // Needed 41 with line height 20 and 40 proposed: fitting 2 is at least 2.05 - 0.25, so the small
  // excess counts as line variance and the limit is kept.
  if (fitting >= needed / lineHeight - kLineTolerance || fitting > kMaxLines) return limit;
  return static_cast<int>(fitting);
}

// The height of an empty string in one line, cached per font.
double Engine::lineHeight(const Font& font) {
  for (const auto& [known, height] : lineHeights_) {
    if (known == font) return height;
  }
  const double height =
      context_.measurer ? cleanLength(context_.measurer->measure("", font, std::nullopt, 1).height)
                        : 0;
  lineHeights_.emplace_back(font, height);
  return height;
}

Size Engine::chooseSize(Element& element, ProposedSize proposal) {
  switch (element.kind) {
    case ElementKind::empty:
      return {};
    case ElementKind::shape:
      // A shape takes whatever is proposed; an infinite proposal yields an infinite size and so
      // infinite flexibility.
      return {proposal.width.value_or(kIdealShapeLength),
              proposal.height.value_or(kIdealShapeLength)};
    case ElementKind::text:
      // The line limit is first cut down so the text fits the proposed height.
      return measure(element, proposal.width, fittingLineLimit(element, proposal));
    case ElementKind::image:
    case ElementKind::frame:
      // The proposal is ignored; a frame's child is placed inside this size later.
      return element.fixedSize;
    case ElementKind::spacer: {
      // A spacer outside any stack takes the proposal on both axes, at least its minimum.
      if (element.axis == Axis::none) {
        const double minLength = element.minLength.value_or(kDefaultSpacerLength);
        return {std::max(minLength, proposal.width.value_or(0)),
                std::max(minLength, proposal.height.value_or(0))};
      }
      const double minLength = element.minLength.value_or(kDefaultSpacerLength);
      // In a stack it takes the proposed length along the axis, at least its minimum, and nothing
      // across.
      return sizeOf(element.axis, std::max(minLength, along(element.axis, proposal).value_or(0)),
                    0);
    }
    case ElementKind::stack:
      return planStack(element, proposal).size;
    case ElementKind::zStack: {
      Size size;
      for (Element& child : element.children) {
        // Every child gets the same proposal; the stack is as large as its largest child on each
        // axis.
        const Size childSize = sizeThatFits(child, proposal);
        size = {std::max(size.width, childSize.width), std::max(size.height, childSize.height)};
      }
      return size;
    }
    case ElementKind::padding: {
      const EdgeInsets& insets = element.insets;
      const double horizontal = insets.leading + insets.trailing;
      const double vertical = insets.top + insets.bottom;
      const Size childSize =
          sizeThatFits(element.children.front(),
                       {shrink(proposal.width, horizontal), shrink(proposal.height, vertical)});
      // The child is offered the proposal less the insets, and the insets are added back.
      return {childSize.width + horizontal, childSize.height + vertical};
    }
    case ElementKind::modifier:
      return sizeThatFits(element.children.front(), proposal);
  }
  return {};
}

// Children are offered an equal share of what is left, the least flexible first and spacers
// last, so that texts and fixed views get what they need before flexible views fill the rest.
Engine::StackPlan Engine::planStack(Element& element, ProposedSize proposal) {
  const Axis axis = element.axis;
  const std::optional<double> offered = along(axis, proposal);
  const std::optional<double> cross = across(axis, proposal);
  const size_t count = element.children.size();
  StackPlan plan;
  plan.proposals.resize(count);
  plan.sizes.resize(count);
  // An empty stack has zero size.
  if (count == 0) return plan;
  // count - 1 gaps between count children.
  const double totalSpacing = element.spacing * static_cast<double>(count - 1);

  // With no length along the axis, or an infinite one, every child gets the same proposal and
  // there is no sharing.
  if (!offered || std::isinf(*offered)) {
    for (size_t i = 0; i < count; ++i) {
      plan.proposals[i] = proposalOf(axis, offered, cross);
      plan.sizes[i] = sizeThatFits(element.children[i], plan.proposals[i]);
    }
  } else {
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<double> flexibility(count, kInfinity);
    for (size_t i = 0; i < count; ++i) {
      Element& child = element.children[i];
      if (isSpacer(child)) continue;
      // Flexibility is how much a child's length can range: a fixed image gives 0, a colour gives
      // infinity.
      const double smallest = along(axis, sizeThatFits(child, proposalOf(axis, 0.0, cross)));
      const double largest = along(axis, sizeThatFits(child, proposalOf(axis, kInfinity, cross)));
      flexibility[i] = std::isinf(largest) ? kInfinity : largest - smallest;
    }
    // Non-spacers come before spacers, then by rising flexibility; ties keep source order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const bool spacerA = isSpacer(element.children[a]);
      const bool spacerB = isSpacer(element.children[b]);
      if (spacerA != spacerB) return spacerB;
      return flexibility[a] < flexibility[b];
    });
    // Spacers set their minimum lengths aside and are left out of the shares, so that a text
    // beside a spacer gets all the room it needs and the spacer takes what is left.
    double reserved = 0;
    size_t spacers = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!isSpacer(element.children[i])) continue;
      ++spacers;
      reserved += along(axis, sizeThatFits(element.children[i], proposalOf(axis, 0.0, cross)));
    }
    double remaining = std::max(*offered - totalSpacing, 0.0) - reserved;
    size_t left = count - spacers;
    for (size_t i : order) {
      // Spacers sort last, so left reaches 0 just as their turn comes; with no other children it
      // is 0 from the start.
      if (isSpacer(element.children[i]) && left == 0) {
        remaining += reserved;  // the spacers' turn: they share what the others left
        reserved = 0;
        left = spacers;
      }
      // Offered 300, spacing 8, an image 20, a text and a spacer with minimum 8: 276 remain; the
      // image gets 138 and takes 20, the text gets 256 and takes say 100, then the spacer gets 156
      // + 8 = 164.
      const double share = std::max(remaining, 0.0) / static_cast<double>(left);
      plan.proposals[i] = proposalOf(axis, share, cross);
      plan.sizes[i] = sizeThatFits(element.children[i], plan.proposals[i]);
      // A child taking more than its share drives remaining negative; later shares stop at 0.
      remaining -= along(axis, plan.sizes[i]);
      --left;
    }
  }

  // Sums what the children chose, so the stack can end up longer than offered.
  double alongTotal = totalSpacing;
  double acrossMax = 0;
  for (const Size& size : plan.sizes) {
    alongTotal += along(axis, size);
    acrossMax = std::max(acrossMax, across(axis, size));
  }
  plan.size = sizeOf(axis, alongTotal, acrossMax);
  return plan;
}

LayoutNode Engine::place(Element& element, ProposedSize proposal, Point origin) {
  // Asks again with the same proposal, so the cached size is reused.
  const Size size = sizeThatFits(element, proposal);
  LayoutNode node;
  node.kind = element.type;
  // The origin is snapped here; the size already is.
  node.frame = {snapPosition(origin.x), snapPosition(origin.y), size.width, size.height};
  node.fill = element.fill;
  node.text = element.text;
  // The text keeps the line limit it was measured with for this proposal.
  if (node.text) node.text->lineLimit = fittingLineLimit(element, proposal);
  node.symbol = element.symbol;
  node.url = element.url;
  const Point corner{node.frame.x, node.frame.y};
  auto placeChild = [&](Element& child, ProposedSize childProposal, double dx, double dy) {
    node.children.push_back(place(child, childProposal, {corner.x + dx, corner.y + dy}));
  };
  auto alignedOffset = [&](Size child, Size within, Alignment alignment) {
    return Point{(within.width - child.width) * fraction(alignment.horizontal),
                 (within.height - child.height) * fraction(alignment.vertical)};
  };

  switch (element.kind) {
    case ElementKind::empty:
    case ElementKind::shape:
    case ElementKind::text:
    case ElementKind::image:
    case ElementKind::spacer:
      break;
    case ElementKind::stack: {
      const Axis axis = element.axis;
      // Planning again hits every child's cache, so the plan matches the one used when choosing
      // the stack's size.
      const StackPlan plan = planStack(element, proposal);
      const double crossFraction = axis == Axis::horizontal
                                       ? fraction(element.alignment.vertical)
                                       : fraction(element.alignment.horizontal);
      double cursor = 0;
      for (size_t i = 0; i < element.children.size(); ++i) {
        const Size childSize = plan.sizes[i];
        const double crossOffset = (across(axis, size) - across(axis, childSize)) * crossFraction;
        const Size offset = sizeOf(axis, cursor, crossOffset);
        placeChild(element.children[i], plan.proposals[i], offset.width, offset.height);
        // The cursor is not snapped; each child's origin is snapped when it is placed.
        cursor += along(axis, childSize) + element.spacing;
      }
      break;
    }
    case ElementKind::zStack:
      for (Element& child : element.children) {
        // Each child gets the stack's proposal and is aligned within the stack's size.
        const Point offset = alignedOffset(sizeThatFits(child, proposal), size, element.alignment);
        placeChild(child, proposal, offset.x, offset.y);
      }
      break;
    case ElementKind::padding: {
      const EdgeInsets& insets = element.insets;
      placeChild(element.children.front(),
                 {shrink(proposal.width, insets.leading + insets.trailing),
                  shrink(proposal.height, insets.top + insets.bottom)},
                 insets.leading, insets.top);
      break;
    }
    case ElementKind::frame: {
      Element& child = element.children.front();
      // The child is offered the frame's size and aligned within it.
      const ProposedSize childProposal{size.width, size.height};
      const Point offset =
          alignedOffset(sizeThatFits(child, childProposal), size, element.alignment);
      placeChild(child, childProposal, offset.x, offset.y);
      break;
    }
    case ElementKind::modifier:
      placeChild(element.children.front(), proposal, 0, 0);
      break;
  }
  return node;
}

}  // namespace

LayoutNode layout(const View& root, Size size, const LayoutContext& context) {
  // A widget 300 by 150 with a root choosing 200 by 100 places the root at (50, 25).
  const Size widget{cleanLength(size.width), cleanLength(size.height)};
  Engine engine(context);
  Element element = engine.build(root.node(), Environment{}, Axis::none);
  const ProposedSize proposal{widget.width, widget.height};
  const Size chosen = engine.sizeThatFits(element, proposal);
  const Point origin{(widget.width - chosen.width) / 2, (widget.height - chosen.height) / 2};
  return engine.place(element, proposal, origin);
}

// Names used in tree dumps; an unknown kind gives an empty name.
std::string_view layoutKindName(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::emptyView:
      return "EmptyView";
    case LayoutKind::color:
      return "Color";
    case LayoutKind::circle:
      return "Circle";
    case LayoutKind::text:
      return "Text";
    case LayoutKind::spacer:
      return "Spacer";
    case LayoutKind::label:
      return "Label";
    case LayoutKind::image:
      return "Image";
    case LayoutKind::zStack:
      return "ZStack";
    case LayoutKind::vStack:
      return "VStack";
    case LayoutKind::hStack:
      return "HStack";
    case LayoutKind::padding:
      return "_PaddingLayout";
    case LayoutKind::frame:
      return "_FrameLayout";
    case LayoutKind::environment:
      return "_EnvironmentKeyWritingModifier";
  }
  return "";
}

}  // namespace zelto::ui
