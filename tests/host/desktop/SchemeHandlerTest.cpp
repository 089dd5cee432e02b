// What is registered for the link's scheme when GIO offers no handler: read from scratch XDG
// folders given as they are, so no test depends on the machine's own associations.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/desktop/SchemeHandler.h"
#include "support/Files.h"

namespace zelto::desktop {
namespace {

// Text of a desktop entry with the given Name and Exec; extra lines such as MimeType, TryExec or
// Hidden go after Exec.
std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// The MimeType line that claims the zeltodpi scheme for an entry.
constexpr const char* kScheme = "MimeType=x-scheme-handler/zeltodpi;\n";

// A mimeapps list section naming id as the default application for the zeltodpi scheme.
std::string defaultFor(const std::string& id) {
  return "[Default Applications]\nx-scheme-handler/zeltodpi=" + id + "\n";
}

TEST(BrokenSchemeHandler, NamesTheRegisteredEntryAndWhyItCannotStart) {
  const struct {
    const char* what;
    std::map<std::string, std::string> files;  // under the scratch folder: config/..., data/...
    const char* id;                            // null: nothing registered
    const char* name;
    const char* reason;
  } kCases[] = {
      {"the default's program is missing",
       {{"config/mimeapps.list", defaultFor("broken.desktop")},
        {"data/applications/broken.desktop",
         entry("Broken handler", "/nonexistent/zelto-handler %u", kScheme)}},
       "broken.desktop",
       "Broken handler",
       "its program '/nonexistent/zelto-handler' is not found"},
      {"registered by its MimeType alone, TryExec missing",
       {{"data/applications/try.desktop",
         entry("Try", "sh -c true", std::string("TryExec=zelto-no-such-program\n") + kScheme)}},
       "try.desktop",
       "Try",
       "its TryExec program 'zelto-no-such-program' is not found"},
      {"no Exec line",
       {{"data/applications/empty.desktop", entry("Empty", "", kScheme)}},
       "empty.desktop",
       "Empty",
       "it has no Exec line"},
      {"the default is not installed",
       {{"config/mimeapps.list", defaultFor("gone.desktop")}},
       "gone.desktop",
       "gone.desktop",
       "no desktop entry 'gone.desktop' is installed"},
      {"the default comes before an entry that names the scheme",
       {{"data/applications/mimeapps.list", defaultFor("first.desktop")},
        {"data/applications/first.desktop", entry("First", "/nonexistent/first")},
        {"data/applications/other.desktop", entry("Other", "/nonexistent/other", kScheme)}},
       "first.desktop",
       "First",
       "its program '/nonexistent/first' is not found"},
      {"the desktop's own list comes first",
       {{"config/mimeapps.list", defaultFor("plain.desktop")},
        {"config/test-mimeapps.list", defaultFor("own.desktop")},
        {"data/applications/own.desktop", entry("Own", "/nonexistent/own")}},
       "own.desktop",
       "Own",
       "its program '/nonexistent/own' is not found"},
      {"a hidden entry is a deleted one",
       {{"config/mimeapps.list", defaultFor("hidden.desktop")},
        {"data/applications/hidden.desktop", entry("Hidden", "/nonexistent/x", "Hidden=true\n")}},
       nullptr,
       nullptr,
       nullptr},
      {"nothing for this scheme",
       {{"data/applications/web.desktop",
         entry("Web", "/nonexistent/web", "MimeType=x-scheme-handler/https;\n")}},
       nullptr,
       nullptr,
       nullptr},
  };
  // Each case gets its own scratch folder, so files written for one case never reach the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const testing::TemporaryFolder root;
    for (const auto& [path, text] : c.files) testing::writeFile(root.path() / path, text);
    // Config folder, data folder and desktop name; the name test matches the test- prefix of
    // config/test-mimeapps.list, which the case for the desktop's own list expects to win over
    // config/mimeapps.list.
    const XdgFolders folders{{root.path() / "config"}, {root.path() / "data"}, {"test"}};
    // Empty when nothing broken is registered, otherwise the entry id, a display name and a
    // reason; when the entry file is absent, the name is the id itself, as in the gone.desktop
    // case.
    const auto broken = brokenSchemeHandler("zeltodpi", folders);
    if (c.id == nullptr) {
      // The id is streamed only if the expectation fails, that is when a handler was found
      // although none should be.
      EXPECT_FALSE(broken) << broken->id;
      continue;
    }
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->id, c.id);
    EXPECT_EQ(broken->name, c.name);
    EXPECT_EQ(broken->reason, c.reason);
  }
}

}  // namespace
}  // namespace zelto::desktop
