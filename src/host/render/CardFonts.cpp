#include "host/render/CardFonts.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace zelto::render {
namespace {

std::vector<std::string> findCardFontFiles() {
  for (const std::string& folder : dataFolders()) {
    std::vector<std::string> files;
    for (const char* name : kCardFontFiles) {
      std::string path = folder + "/" + kCardFontFolder + "/" + name;
      if (access(path.c_str(), R_OK) != 0) break;
      files.push_back(std::move(path));
    }
    if (files.size() == std::size(kCardFontFiles)) return files;
  }
  return {};
}

// Each file is read by FreeType once, here; no font cache is read or written. For four faces
// that costs less than opening a cache would, and a cache would need a folder of our own.
CardFontSet* makeCardFontSet() {
  std::vector<std::string> files = findCardFontFiles();
  if (files.empty()) return nullptr;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  FcCharSet* coverage = nullptr;
  bool ok = true;
  for (const std::string& file : files) {
    const int before = FcConfigGetFonts(config, FcSetApplication) == nullptr
                           ? 0
                           : FcConfigGetFonts(config, FcSetApplication)->nfont;
    ok = FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str())) &&
         FcConfigGetFonts(config, FcSetApplication)->nfont == before + 1;
    if (!ok) break;
    FcPattern* face = FcConfigGetFonts(config, FcSetApplication)->fonts[before];
    FcChar8* family = nullptr;
    FcCharSet* characters = nullptr;
    ok = FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch &&
         std::string_view(reinterpret_cast<const char*>(family)) == "Inter" &&
         FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) == FcResultMatch;
    if (!ok) break;
    FcCharSet* common =
        coverage == nullptr ? FcCharSetCopy(characters) : FcCharSetIntersect(coverage, characters);
    if (coverage != nullptr) FcCharSetDestroy(coverage);
    coverage = common;
  }
  // The cut-off mark pango and the engine add must be Inter's own, as the texts are.
  ok = ok && coverage != nullptr && FcCharSetHasChar(coverage, 0x2026);
  if (!ok || !FcConfigSetCurrent(config)) {
    if (coverage != nullptr) FcCharSetDestroy(coverage);
    FcConfigDestroy(config);
    return nullptr;
  }
  return new CardFontSet{config, coverage, std::move(files)};
}

}  // namespace

std::vector<std::string> dataFolders() {
  const char* variable = std::getenv("XDG_DATA_DIRS");
  const std::string_view list =
      variable != nullptr && *variable != '\0' ? variable : "/usr/local/share/:/usr/share/";
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    std::string folder(list.substr(start, end - start));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Relative entries are not data folders; skipping them keeps the working folder out of it.
    if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders;
}

const CardFontSet* cardFontSet() {
  // Made once and kept for the life of the process, as fontconfig keeps its current one.
  static const CardFontSet* const set = makeCardFontSet();
  return set;
}

FcConfig* systemFontConfig() {
  static FcConfig* const config = [] {
    FcConfig* system = FcInitLoadConfigAndFonts();
    if (system != nullptr) {
      if (const CardFontSet* card = cardFontSet()) {
        for (const std::string& file : card->files) {
          FcConfigAppFontAddFile(system, reinterpret_cast<const FcChar8*>(file.c_str()));
        }
      }
    }
    return system;
  }();
  return config;
}

bool coversText(const FcCharSet* coverage, std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c != '\n' && !FcCharSetHasChar(coverage, c)) return false;
  }
  return true;
}

}  // namespace zelto::render
