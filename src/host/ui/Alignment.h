// Alignments that place a child inside its parent's space, and the insets of padding.
#pragma once

namespace zelto::ui {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
  HorizontalAlignment horizontal = HorizontalAlignment::center;
  VerticalAlignment vertical = VerticalAlignment::center;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HorizontalAlignment::leading}; }
  static constexpr Alignment trailing() { return {HorizontalAlignment::trailing}; }
  static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
  static constexpr Alignment bottom() {
    return {HorizontalAlignment::center, VerticalAlignment::bottom};
  }
  static constexpr Alignment topLeading() {
    return {HorizontalAlignment::leading, VerticalAlignment::top};
  }
  static constexpr Alignment topTrailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::top};
  }
  static constexpr Alignment bottomLeading() {
    return {HorizontalAlignment::leading, VerticalAlignment::bottom};
  }
  static constexpr Alignment bottomTrailing() {
    return {HorizontalAlignment::trailing, VerticalAlignment::bottom};
  }

  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// Leading and trailing are left and right: the toolkit lays out left to right only.
struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;

  static constexpr EdgeInsets all(double length) { return {length, length, length, length}; }

  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace zelto::ui
