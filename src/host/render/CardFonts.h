// Internal to the renderer: the fontconfig configurations pango is given. A card is set in Inter
// alone, so the usual configuration is one of our own that holds just Inter's four weights;
// the system's whole configuration is loaded only for a text Inter cannot show.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <string_view>
#include <vector>

namespace zelto::render {

// The typeface's files, one per weight the views use (400, 500, 700, 800), in the folder that
// Debian's fonts-inter installs them to under each data folder.
inline constexpr const char* kCardFontFolder = "fonts/opentype/inter";
inline constexpr const char* kCardFontFiles[] = {"Inter-Regular.otf", "Inter-Medium.otf",
                                                 "Inter-Bold.otf", "Inter-ExtraBold.otf"};

// The data folders looked in, in order: $XDG_DATA_DIRS, or /usr/local/share and /usr/share.
std::vector<std::string> dataFolders();

struct CardFontSet {
  FcConfig* config = nullptr;      // just the card's font files: no folders, rules or caches
  FcCharSet* coverage = nullptr;   // the characters every one of its faces has
  std::vector<std::string> files;  // where they were found
};

// The card's own configuration, made once per process the first time it is asked for, and then
// the process's current fontconfig configuration, so that nothing loads the system's. Nothing
// when the files are not all in one data folder (another install of the family may still be
// known to the system's configuration).
const CardFontSet* cardFontSet();

// The system's configuration, with the card's files added when they were found, loaded once per
// process on first use: the one for a text with characters outside `coverage`, and the one used
// throughout when the card's files were not found.
FcConfig* systemFontConfig();

// True when every character of `text` (valid UTF-8, line breaks aside) is in `coverage`.
bool coversText(const FcCharSet* coverage, std::string_view text);

}  // namespace zelto::render
