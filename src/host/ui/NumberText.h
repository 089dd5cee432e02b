// Shortest text form of a number for the toolkit's descriptions: "14", "0.65", "0.025".
#pragma once

#include <string>

namespace zelto::ui {

// The shortest decimal text that reads back as `value`; integers carry no fraction.
std::string numberText(double value);

}  // namespace zelto::ui
