// A compact text dump of a laid-out tree for tests: one node a line, indented by depth, e.g.
//   VStack 14,14 142x57
//     Text 14,14 40x19.2 "Connected"
#pragma once

#include <cstdio>
#include <string>

#include "host/ui/LayoutNode.h"

namespace zelto::testing {

// Up to three decimals, with trailing zeros dropped: "14", "37.667".
inline std::string layoutNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

inline std::string layoutFrame(const ui::Rect& frame) {
  return layoutNumber(frame.x) + "," + layoutNumber(frame.y) + " " + layoutNumber(frame.width) +
         "x" + layoutNumber(frame.height);
}

inline void dumpLayout(const ui::LayoutNode& node, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += std::string(ui::layoutKindName(node.kind)) + " " + layoutFrame(node.frame);
  if (node.text) out += " \"" + node.text->text + "\"";
  if (node.fill) out += " fill=" + node.fill->description();
  if (node.symbol) out += " symbol=" + node.symbol->systemName;
  if (node.url) out += " url=" + *node.url;
  out += '\n';
  for (const ui::LayoutNode& child : node.children) dumpLayout(child, depth + 1, out);
}

inline std::string dumpLayout(const ui::LayoutNode& node) {
  std::string out;
  dumpLayout(node, 0, out);
  return out;
}

}  // namespace zelto::testing
