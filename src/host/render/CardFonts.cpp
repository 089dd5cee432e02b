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

// Where the system keeps fontconfig's caches, read here and never written: the package's
// trigger builds the one for the card's folder when the fonts are installed.
constexpr const char* kCacheFolders =
    "<fontconfig><cachedir>/var/cache/fontconfig</cachedir>"
    "<cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";

// The faces of `files` as the system's font cache for their folder describes them, when that
// cache is there and up to date; each pattern is the caller's. Reading a cache is much cheaper
// than opening each file with FreeType, and when it is missing or stale nothing is written.
std::vector<FcPattern*> cachedFaces(FcConfig* config, const std::vector<std::string>& files) {
  std::vector<FcPattern*> faces;
  const std::string folder = files.front().substr(0, files.front().rfind('/'));
  FcCache* cache =
      FcDirCacheLoad(reinterpret_cast<const FcChar8*>(folder.c_str()), config, nullptr);
  if (cache == nullptr) return faces;
  FcFontSet* set = FcCacheCopySet(cache);
  FcDirCacheUnload(cache);
  if (set == nullptr) return faces;
  for (const std::string& file : files) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* path = nullptr;
      int index = -1;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch &&
          file == reinterpret_cast<const char*>(path) &&
          FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index == 0) {
        FcPatternReference(set->fonts[i]);
        faces.push_back(set->fonts[i]);
        break;
      }
    }
  }
  FcFontSetDestroy(set);
  if (faces.size() != files.size()) {
    for (FcPattern* face : faces) FcPatternDestroy(face);
    faces.clear();
  }
  return faces;
}

// Each file's face from the cache, else read by FreeType here, with no cache written.
std::vector<FcPattern*> queriedFaces(const std::vector<std::string>& files) {
  std::vector<FcPattern*> faces;
  for (const std::string& file : files) {
    int count = 0;
    FcPattern* face =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
    if (face == nullptr) break;
    faces.push_back(face);
  }
  if (faces.size() != files.size()) {
    for (FcPattern* face : faces) FcPatternDestroy(face);
    faces.clear();
  }
  return faces;
}

CardFontSet* makeCardFontSet() {
  std::vector<std::string> files = findCardFontFiles();
  if (files.empty()) return nullptr;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return nullptr;
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kCacheFolders), FcFalse);
  std::vector<FcPattern*> faces = cachedFaces(config, files);
  if (faces.empty()) faces = queriedFaces(files);
  FcFontSet* set = nullptr;
  if (!faces.empty() && FcConfigBuildFonts(config)) set = FcConfigGetFonts(config, FcSetSystem);
  FcCharSet* coverage = nullptr;
  bool ok = set != nullptr;
  for (FcPattern* face : faces) {
    FcChar8* family = nullptr;
    FcCharSet* characters = nullptr;
    ok = ok && FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch &&
         std::string_view(reinterpret_cast<const char*>(family)) == "Inter" &&
         FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) == FcResultMatch;
    if (ok) {
      FcCharSet* common = coverage == nullptr ? FcCharSetCopy(characters)
                                              : FcCharSetIntersect(coverage, characters);
      if (coverage != nullptr) FcCharSetDestroy(coverage);
      coverage = common;
    }
    // The set owns the face once added; a face left out is let go here.
    if (!ok || !FcFontSetAdd(set, face)) FcPatternDestroy(face);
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
