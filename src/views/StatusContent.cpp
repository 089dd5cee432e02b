/*
 * Builds the status card's rows from an entry. Each word comes from DisplayLanguage at the moment
 * the rows are built. Fonts step down from the 16-point header to the 10-point services line, and
 * the services line is left out when no services were checked.
 */
#include "views/StatusContent.h"

#include <string>

#include "views/DisplayLanguage.h"

namespace zelto {
namespace {

using ui::Font;
using ui::FontWeight;

}  // namespace

std::vector<ui::View> headerRow(const ZeltoWidgetEntry& entry) {
  return {
      ui::Text(ui::LocalizedStringKey(headerTitle())).font(Font::system(16, FontWeight::heavy)),
      ui::Spacer(),
      ui::Circle()
          .fill(entry.isRunning ? ui::Color::green() : ui::Color::gray())
          .frame(9, 9, ui::Alignment::center()),
  };
}

std::optional<std::string> servicesLine(const ZeltoWidgetEntry& entry) {
  // A checked count of zero or less gives no line. With 3 available of 5 checked, the line is "3/5
  // " followed by the suffix.
  if (entry.checkedServices < 1) return std::nullopt;
  return std::to_string(entry.availableServices) + "/" + std::to_string(entry.checkedServices) +
         " " + servicesSuffix();
}

std::vector<ui::View> statusContent(const ZeltoWidgetEntry& entry) {
  std::vector<ui::View> children;
  children.push_back(ui::HStack(ui::VerticalAlignment::center, std::nullopt, headerRow(entry)));

  const bool isRunning = entry.isRunning;
  children.push_back(ui::Text(ui::LocalizedStringKey(statusTitle(isRunning)))
                         .font(Font::system(13, FontWeight::bold)));

  // Verbatim, so the stored name is shown as it is and never looked up; lineLimit(1) keeps a long
  // name on a single line.
  children.push_back(ui::View(ui::Text::verbatim(entry.strategyName)
                                  .font(Font::system(11, FontWeight::medium))
                                  .foregroundColor(ui::Color::white().opacity(0.65)))
                         .lineLimit(1));

  if (auto line = servicesLine(entry)) {
    children.push_back(ui::Text::verbatim(std::move(*line))
                           .font(Font::system(10, FontWeight::regular))
                           .foregroundColor(ui::Color::white().opacity(0.55)));
  }

  // This zero-minimum spacer takes the leftover height and pushes the action label to the bottom.
  children.push_back(ui::Spacer(0));

  children.push_back(ui::Label(ui::LocalizedStringKey(actionTitle(isRunning)), "power")
                         .font(Font::system(11, FontWeight::bold)));
  return children;
}

}  // namespace zelto
