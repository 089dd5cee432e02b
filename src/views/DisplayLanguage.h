// The card's language and its words: Russian when the first preferred language says so,
// English otherwise, asked afresh for every word chosen.
#pragma once

#include <string>

namespace zelto {

// True when the first preferred language tag, lower-cased, begins with "ru".
bool prefersRussian();

// The card's words. Each choice except the header asks prefersRussian() once.
std::string headerTitle();
std::string statusTitle(bool isRunning);
std::string servicesSuffix();
std::string actionTitle(bool isRunning);

}  // namespace zelto
