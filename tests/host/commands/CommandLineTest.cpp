/*
 * End-to-end tests of the widget host. Each test runs the host as a separate process against a
 * fixture bundle and preferences store, then checks its exit status, standard output, standard
 * error and the files it wrote. HostCommand runs one-shot commands under a 60-second timeout.
 * LiveCommand starts the long-running run command, reads its output line by line, rewrites the
 * store to cause refreshes, and stops it with signals. Status 2 marks a command-line mistake and
 * status 1 a failure while running. The live tests also check that commands the host starts on
 * refresh are reported, stopped and reaped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "host/foundation/JSONSerialization.h"
#include "support/Process.h"
#include "support/StoreFixture.h"

extern char** environ;

namespace zelto {
namespace {

using testing::PlistValue;
using testing::StoreFixture;

// ZELTO_BINARY_DIR is set by the build. The defaults tool and the shipped bundle are found in the
// same folder as this binary.
const std::string kHost = std::string(ZELTO_BINARY_DIR) + "/bin/zelto-widget";

using testing::Result;

// Wraps text in single quotes for testing::words. Each embedded quote closes the quoting, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'. A path with spaces or quotes then stays
// a single argument.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string slurp(const std::filesystem::path& path) { return testing::readFile(path); }

// Runs the host with the fixture's bundle and store, English by default; `arguments` are split
// as a shell would split them (testing::words), and the host gets a minute before it is stopped.
class HostCommand : public ::testing::Test {
 protected:
  // Builds "timeout 60 host --bundle B --preferences P --languages L" and then appends the split
  // words. The fixture's bundle is used unless bundle_ has been set. timeout ends a host that
  // hangs instead of stalling the whole suite.
  Result run(const std::string& arguments, const testing::ProcessOptions& options = {}) {
    std::vector<std::string> args{"timeout",
                                  "60",
                                  kHost,
                                  "--bundle",
                                  (bundle_.empty() ? store_.bundle() : bundle_).string(),
                                  "--preferences",
                                  store_.preferences().string(),
                                  "--languages",
                                  languages_};
    for (std::string& word : testing::words(arguments)) args.push_back(std::move(word));
    return testing::runProcess(args, options);
  }

  // Scratch files go in the folder that holds the fixture's preferences folder.
  std::filesystem::path scratch(const std::string& name) const {
    return store_.preferences().parent_path() / name;
  }

  StoreFixture store_;
  std::filesystem::path bundle_;  // empty: the fixture's
  // Passed on every run. Tests of localisation set it before calling run, and it keeps that value
  // for the rest of the test.
  std::string languages_ = "en-US";
};

// Seconds since the epoch for a UTC timestamp such as YYYY-MM-DDThh:mm:ss.mmmZ, computed with
// timegm. tm_year counts from 1900 and tm_mon from 0, which is why both are corrected. A time of
// 00:05:00.250 comes out 0.25 s after 00:05:00. A missing millisecond field leaves millis at 0.
double secondsOf(const std::string& iso) {
  std::tm tm{};
  int millis = 0;
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) + millis / 1000.0;
}

// kDate is a regex fragment for a UTC timestamp with milliseconds. placeholder prints fixed sample
// values whatever the store holds, so only its date has to be matched as a pattern.
TEST_F(HostCommand, EntriesAsJson) {
  const std::string kDate = R"("date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")";
  const Result placeholder = run("placeholder");
  EXPECT_EQ(placeholder.status, 0) << placeholder.err;
  EXPECT_TRUE(std::regex_match(
      placeholder.out,
      std::regex(
          "\\{" + kDate +
          R"(,"isRunning":true,"strategyName":"Balanced","availableServices":2,"checkedServices":2\}\n)")))
      << placeholder.out;

  // The diagnostics are reachable, partial and an empty object. They give availableServices 2 out
  // of checkedServices 3: the empty one is counted as checked but not as available. The quote and
  // the newline in the name must come out as JSON escapes, which is why each backslash is doubled
  // in the regex.
  store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                     {"activeStrategyName", PlistValue::string("Say \"hi\"\n")},
                     {"ZeltoDPI.lastDiagnostics.v1",
                      PlistValue::data(R"([{"status":"reachable"},{"status":"partial"},{}])")}});
  // The preview and family options must not change the entry that snapshot prints.
  for (const char* command : {"snapshot", "snapshot --preview --family medium"}) {
    SCOPED_TRACE(command);
    const Result snapshot = run(command);
    EXPECT_EQ(snapshot.status, 0) << snapshot.err;
    EXPECT_TRUE(std::regex_match(
        snapshot.out,
        std::regex(
            "\\{" + kDate +
            R"(,"isRunning":true,"strategyName":"Say \\"hi\\"\\n","availableServices":2,"checkedServices":3\}\n)")))
        << snapshot.out;
  }
}

// An empty store gives one entry that is not running, has no services and carries the default
// name, and a policy to reload after a set time.
TEST_F(HostCommand, TimelineOfAnEmptyStoreReloadsFiveMinutesOn) {
  const Result timeline = run("timeline");
  ASSERT_EQ(timeline.status, 0) << timeline.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      timeline.out, match,
      std::regex(
          R"re(\{"entries":\[\{"date":"([^"]+)","isRunning":false,"strategyName":"ZeltoDPI","availableServices":0,"checkedServices":0\}\],"policy":\{"after":"([^"]+)"\}\}\n)re")))
      << timeline.out;
  // Group 1 is the entry's date and group 2 is the policy's after. The gap must be five minutes,
  // at least 300 s, and the bound of 302 allows for milliseconds between the two readings.
  const double gap = secondsOf(match[2]) - secondsOf(match[1]);
  EXPECT_GE(gap, 300.0);
  EXPECT_LT(gap, 302.0);
}

TEST_F(HostCommand, MistakesOnTheCommandLineExitTwoWithOneLine) {
  // Each line must give status 2, an empty standard output and one line on standard error that
  // starts with the program's name. The cases are an empty line, unknown commands and options,
  // options a command does not take, malformed numbers (+1, a leading space, a trailing x, nan,
  // zero refreshes), a repeated option, missing or extra operands, run to "-", and an output whose
  // extension is not png or svg or disagrees with --format.
  const char* kCases[] = {
      "",
      "frobnicate",
      "timeline --bogus",
      "timeline --family large",
      "render --family medium",
      "render --scale 4 -o x.png",
      "render --screen nope -o x.png",
      "render --appearance sepia -o x.png",
      "render --entry later -o x.png",
      "render --format gif -o x.png",
      "tap 10",
      "tap ten 10",
      "tap nan 10",
      "tap 10 10 10",
      "run --max-refreshes 0 -o x.png",
      "run --max-refreshes +1 -o x.png",
      "run --max-refreshes ' 1' -o x.png",
      "run --max-refreshes 1x -o x.png",
      "render --scale 2 --scale 3 -o x.png",
      "render -o a.png --output b.png",
      "status --format png",
      "gallery",
      "gallery --scale 5 -o x.png",
      "gallery --family small -o x.png",
      "status --entry-json",
      "status extra",
      "snapshot extra",
      "render -o x.jpg",
      "render -o x.png.tmp",
      "render --format png -o x.svg",
      "render --format svg -o X.PNG",
      "run -o -",
      "run -o x.jpg --max-refreshes 1",
  };
  for (const char* arguments : kCases) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.empty());
    EXPECT_TRUE(std::regex_match(result.err, std::regex("zelto-widget: [^\n]+\n"))) << result.err;
  }
  // Language tags name folders of the bundle: a tag that is a path is refused.
  for (const char* languages : {"../evil", "en,ru/../../x"}) {
    SCOPED_TRACE(languages);
    // languages_ keeps this bad value for the rest of the test, including the missing-bundle run
    // below.
    languages_ = languages;
    const Result result = run("timeline");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is not a language tag"), std::string::npos) << result.err;
  }
  // A --bundle folder that does not exist is a command-line mistake with status 2. A host that
  // finds no bundle by itself exits 1 instead, as tested further down.
  bundle_ = "/nonexistent/bundle";
  const Result noBundle = run("timeline");
  EXPECT_EQ(noBundle.status, 2);
  EXPECT_EQ(
      noBundle.err,
      "zelto-widget: no bundle folder at '/nonexistent/bundle' (see 'zelto-widget --help')\n");
}

TEST_F(HostCommand, HelpForTheHostAndEveryCommand) {
  // Both --help and -h are accepted, before or after a command.
  for (const char* command : {"--help", "render --help", "tap --help", "run -h", "layout --help"}) {
    SCOPED_TRACE(command);
    const Result result = run(command);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("usage: zelto-widget"), std::string::npos);
  }
}

// Width and height of a PNG from its header.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  // The 8-byte signature is followed by the IHDR chunk's 4-byte length and 4-byte type, so the
  // width sits in bytes 16 to 19 and the height in 20 to 23. Anything shorter than 24 bytes, or
  // without the signature, gives {0, 0}, which no case expects.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // Reads a big-endian 32-bit number. Each char goes through unsigned char first, so bytes of 0x80
  // and above are not sign-extended into the high bits.
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  return {word(16), word(20)};
}

TEST_F(HostCommand, RenderWritesTheWholeImageAtTheFamilysSize) {
  // Image size is points times scale. With no --scale, a small card is 510 = 170 × 3 and a medium
  // one is 1092 × 510, which is 364 × 170 × 3. --scale 1 gives the points themselves. phone-s at
  // scale 3 gives 963 × 444, that is 321 × 148 points.
  const struct {
    const char* arguments;
    unsigned width, height;
  } kCases[] = {
      {"--family small", 510, 510},
      {"--family medium", 1092, 510},
      {"--family medium --scale 1", 364, 170},
      {"--family small --screen phone-xs", 282, 282},
      {"--family medium --screen phone-s --scale 3 --appearance dark --entry placeholder", 963,
       444},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const auto output = scratch("card.png");
    // Removed first, so that a file left by an earlier case cannot pass for this one.
    std::filesystem::remove(output);
    const Result result = run(std::string("render ") + c.arguments + " -o " + quote(output));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pngSize(slurp(output)), std::make_pair(c.width, c.height));
  }
  // With no --format, the .svg extension selects SVG. The check is that the file starts with an
  // XML declaration and contains an svg element.
  const auto svg = scratch("card.svg");
  ASSERT_EQ(run("render -o " + quote(svg)).status, 0);
  const std::string text = slurp(svg);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
}

// The sheet's size does not depend on what the store holds. With no --scale it is twice the
// scale-1 size: 2376 × 2768 against 1188 × 1384.
TEST_F(HostCommand, GalleryDrawsOneSheetWhateverTheStoreHolds) {
  // A store that would make every card the same must not show in the sheet.
  store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)}});
  const struct {
    const char* arguments;
    unsigned width, height;
  } kCases[] = {
      {"", 2376, 2768},
      {"--scale 1 --appearance dark", 1188, 1384},
      {"--scale 1 --screen phone-xs", 1014, 1210},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const auto output = scratch("gallery.png");
    std::filesystem::remove(output);
    const Result result = run(std::string("gallery ") + c.arguments + " -o " + quote(output));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pngSize(slurp(output)), std::make_pair(c.width, c.height));
  }
  // -o - sends the sheet to standard output. The SVG states its width as 1188px, the scale-1 width
  // of the sheet.
  const Result svg = run("gallery --format svg -o -");
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);
  EXPECT_NE(svg.out.find("width=\"1188px\""), std::string::npos) << svg.out.substr(0, 300);
}

TEST_F(HostCommand, TheFormatComesFromTheExtensionUnlessGivenAndBothMustAgree) {
  // The extension is matched without regard to case, as .SVG and .Png show. A name with no
  // extension gives PNG unless --format svg is given.
  const struct {
    const char* arguments;
    const char* file;
    const char* startsWith;
  } kCases[] = {
      {"", "card.SVG", "<?xml"},
      {"--format svg", "card.svg", "<?xml"},
      {"--format png", "card.Png", "\x89PNG"},
      {"--format svg", "card", "<?xml"},
      {"", "card", "\x89PNG"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + c.file);
    const auto output = scratch(c.file);
    std::filesystem::remove(output);
    const Result result = run(std::string("render ") + c.arguments + " -o " + quote(output));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(output).rfind(c.startsWith, 0), 0u);
  }
  // When writing to "-", the format cannot come from an extension, so --format svg chooses it.
  const Result toStandardOutput = run("render --format svg -o -");
  ASSERT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
  EXPECT_EQ(toStandardOutput.out.rfind("<?xml", 0), 0u);
}

// A program copied away from its bundle is a broken installation, not a reason to read the
// standard store; a bundle that names no app group still falls back without a word.
TEST_F(HostCommand, AMissingBundleFailsButAMissingAppGroupFallsBackQuietly) {
  // A copy of the host in a folder of its own, away from the bundle that sits in the folder of the
  // build output.
  const auto lone = scratch("lone") / "zelto-widget";
  std::filesystem::create_directories(lone.parent_path());
  std::filesystem::copy_file(kHost, lone);
  // Run once with ZELTO_BUNDLE removed (the empty optional) and once with it naming a missing
  // folder. Both must exit 1 with a "no bundle" line, with no fallback to any store.
  for (const std::optional<std::string>& bundle :
       {std::optional<std::string>(), {"/nonexistent"}}) {
    SCOPED_TRACE(bundle.value_or("no ZELTO_BUNDLE"));
    testing::ProcessOptions options;
    options.environment["ZELTO_BUNDLE"] = bundle;
    const Result result = testing::runProcess(
        {lone.string(), "--preferences", store_.preferences().string(), "timeline"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::regex_match(result.err, std::regex("zelto-widget: no bundle[^\n]+\n")))
        << result.err;
  }

  // An Info without ZeltoAppGroupIdentifier makes the host read the domain named by the bundle
  // identifier. It does so without a word on standard error and shows that domain's strategy.
  store_.writeInfo({{"CFBundleIdentifier", PlistValue::string(testing::kBundleIdentifier)}});
  store_.writeDomain(testing::kBundleIdentifier,
                     {{"activeStrategyName", PlistValue::string("Standard")}});
  const Result fallback = run("timeline");
  EXPECT_EQ(fallback.status, 0);
  EXPECT_EQ(fallback.err, "");
  EXPECT_NE(fallback.out.find(R"("strategyName":"Standard")"), std::string::npos) << fallback.out;
}

// Texts from the store reach a terminal as plain characters only: `tree` escapes them as JSON
// does, and --verbose turns them into spaces as `status` does.
TEST_F(HostCommand, DumpsEscapeControlCharactersFromTheStore) {
  // The store's own tool, found in the same folder as the host, writes the name so that it reaches
  // the store exactly as the app would write it.
  const std::string defaults =
      (std::filesystem::path(kHost).parent_path() / "zelto-defaults").string();
  // Contains ESC with a colour sequence, BEL and a newline. The literal is split after \x07
  // because the following C is a hex digit and would otherwise become part of that escape.
  const std::string strategy =
      "A\x1b[31mB\x07"
      "C\nD";
  const Result write =
      testing::runProcess({defaults, "--preferences", store_.preferences().string(), "write",
                           std::string(testing::kAppGroup), "activeStrategyName", strategy});
  ASSERT_EQ(write.status, 0) << write.err;
  const Result tree = run("tree");
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find(R"("A\u001b[31mB\u0007C\nD")"), std::string::npos) << tree.out;
  const Result verbose = run("--verbose status");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  // --verbose prints each control as a space, so A, ESC, [31mB, BEL, C, newline, D becomes "A
  // [31mB C D". The printable "[31m" is left as it was.
  EXPECT_NE(verbose.err.find("\"A [31mB C D\""), std::string::npos) << verbose.err;
  // Neither output may keep a raw ESC or BEL byte.
  for (const std::string* text : {&tree.out, &verbose.err}) {
    EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
  }
}

// --verbose explains each fallback on standard error and leaves standard output as it was.
TEST_F(HostCommand, VerboseTellsWhereEachAnswerCameFrom) {
  // Each case changes the Info or the store. --verbose must then name the fallback on standard
  // error. The quiet run must write nothing there, and both runs must print the same JSON once
  // their dates are taken out.
  const struct {
    const char* name;
    std::function<void(StoreFixture&)> arrange;
    std::vector<std::string> told;
  } kCases[] = {
      {"no store file",
       [](StoreFixture&) {},
       {"bundle: ", "(from --bundle)", "preferences folder: ", "(from --preferences)",
        "ZeltoAppGroupIdentifier is the text \"group.dev.zelto.test\"",
        "group.dev.zelto.test.plist does not exist", "qorvexVPNRunning is missing"}},
      {"store not a dictionary",
       [](StoreFixture& store) {
         // Text that is not a property list makes the store file unreadable, and that is reported.
         testing::writeFile(store.preferences() / "group.dev.zelto.test.plist", "not a plist");
       },
       {"is unreadable"}},
      {"wrong types and JSON not an array",
       [](StoreFixture& store) {
         // Data where text is expected is still read as text, and the message gives its length in
         // bytes. A JSON object where an array is expected is reported as well.
         store.writeSuite({{"activeStrategyName", PlistValue::data("\x01")},
                           {"ZeltoDPI.lastDiagnostics.v1", PlistValue::data(R"({"a":1})")}});
       },
       {"activeStrategyName is data of 1 bytes, read as text", "holds an object at the top"}},
      {"app group key missing",
       [](StoreFixture& store) {
         // writeInfo replaces the whole Info, so this one has no app group key. The host falls
         // back to the standard store's domain and says so.
         store.writeInfo({{"CFBundleIdentifier", PlistValue::string(testing::kBundleIdentifier)}});
       },
       {"ZeltoAppGroupIdentifier is missing",
        "standard store: the domain " + std::string(testing::kBundleIdentifier)}},
      {"app group key of the wrong type",
       [](StoreFixture& store) {
         // This Info holds only the key of the wrong type, so there is no bundle identifier to
         // fall back on either, and both facts are reported.
         store.writeInfo({{"ZeltoAppGroupIdentifier", PlistValue::integer(7)}});
       },
       {"ZeltoAppGroupIdentifier is the integer 7", "no usable CFBundleIdentifier"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Resets to an Info that names the app group and removes the store file, so each case starts
    // from the same state whatever the case before it wrote.
    store_.writeInfo({{"CFBundleIdentifier", PlistValue::string(testing::kBundleIdentifier)},
                      {"ZeltoAppGroupIdentifier", PlistValue::string(testing::kAppGroup)}});
    std::filesystem::remove(store_.preferences() / "group.dev.zelto.test.plist");
    c.arrange(store_);
    const Result quiet = run("timeline");
    const Result verbose = run("--verbose timeline");
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(quiet.err, "");
    // The entry's date differs between the runs; everything else is the same line.
    const std::regex date(R"re("(date|after)":"[^"]+")re");
    EXPECT_EQ(std::regex_replace(verbose.out, date, ""), std::regex_replace(quiet.out, date, ""));
    for (const std::string& line : c.told) {
      EXPECT_NE(verbose.err.find(line), std::string::npos) << line << "\n" << verbose.err;
    }
  }
}

// The output is replaced, never written in place: a second hard link to the old file keeps the
// old bytes and the replacement keeps the old file's mode; a new file gets the permissions the
// umask gives, as any new file would.
TEST_F(HostCommand, RenderAndRunReplaceTheirOutputWithAFreshFile) {
  using std::filesystem::perms;
  // A new file gets 0666 less the umask: 022 leaves 0644, 077 leaves 0600 and 027 leaves 0640. A
  // replaced file keeps its old 0604 whatever the umask.
  const struct {
    const char* command;
    const char* umask;  // octal
    bool replacing;
    perms mode;
  } kCases[] = {
      {"render", "022", false, perms(0644)},
      {"render", "077", false, perms(0600)},
      {"run --max-refreshes 1", "027", false, perms(0640)},
      {"render", "022", true, perms(0604)},
      {"run --max-refreshes 1", "077", true, perms(0604)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " with umask " + c.umask +
                 (c.replacing ? ", replacing" : ", new"));
    const auto output = scratch("card.png");
    const auto oldLink = scratch("old-card.png");
    std::filesystem::remove(output);
    std::filesystem::remove(oldLink);
    // A second hard link to the old file. If the host wrote in place, this link would see the new
    // bytes. A fresh file renamed over the name leaves it with the old ones.
    if (c.replacing) {
      testing::writeFile(output, "old bytes");
      std::filesystem::permissions(output, perms(0604));
      std::filesystem::create_hard_link(output, oldLink);
    }

    testing::ProcessOptions options;
    // The umask text is read as octal, base 8.
    options.umask = static_cast<mode_t>(std::stoi(c.umask, nullptr, 8));
    const Result result = run(std::string(c.command) + " -o " + quote(output), options);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pngSize(slurp(output)), std::make_pair(510u, 510u));
    // The mask with perms::all keeps only the permission bits for comparison.
    EXPECT_EQ(std::filesystem::status(output).permissions() & perms::all, c.mode);
    if (c.replacing) {
      EXPECT_EQ(slurp(oldLink), "old bytes");
    }
  }
}

TEST_F(HostCommand, AnUnwritableOutputFailsAndLeavesNothingBehind) {
  const auto folder = scratch("out");
  std::filesystem::create_directories(folder / "card.png");  // a folder where the file should go
  const Result intoFolder = run("render -o " + quote(folder / "card.png"));
  // A folder where the file should go means status 1, and the folder stays where it was.
  EXPECT_EQ(intoFolder.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "card.png"));
  const Result missing = run("render -o " + quote(folder / "missing" / "card.png"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot write"), std::string::npos) << missing.err;
  // The out folder must still hold only the card.png folder. Neither failure may leave a temporary
  // file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(HostCommand, WithoutTheSystemFontRenderFailsClearly) {
  // A fontconfig file whose only font folder and cache folder are empty, together with an empty
  // XDG_DATA_DIRS, leaves the host with no fonts. The error must name the font it needs, and no
  // card may be written.
  const auto config = scratch("fonts.conf");
  testing::writeFile(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                 scratch("no-fonts").string() + "</dir><cachedir>" +
                                 scratch("font-cache").string() + "</cachedir></fontconfig>\n");
  const auto output = scratch("card.png");
  std::filesystem::create_directories(scratch("no-data"));
  testing::ProcessOptions options;
  options.environment = {{"FONTCONFIG_FILE", config.string()},
                         {"XDG_DATA_DIRS", scratch("no-data").string()}};
  const Result result = run("render -o " + quote(output), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Inter"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(output));
}

// The whole card is one link. Every point inside, whether running or not, must print the toggle
// URL and exit 0.
TEST_F(HostCommand, ATapAnywhereOnTheCardDeliversTheToggleLink) {
  const struct {
    const char* family;
    double width, height;
  } kFamilies[] = {{"small", 170, 170}, {"medium", 364, 170}};
  for (const auto& f : kFamilies) {
    for (const bool running : {true, false}) {
      store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(running)}});
      // Corners just inside the rounded clip, the centre, and the edges' midpoints.
      const double inset = 7;
      const std::pair<double, double> kPoints[] = {
          {inset, inset},
          {f.width - inset, inset},
          {inset, f.height - inset},
          {f.width - inset, f.height - inset},
          {f.width / 2, f.height / 2},
          {0, f.height / 2},
          {f.width / 2, 0},
      };
      for (const auto& [x, y] : kPoints) {
        SCOPED_TRACE(std::string(f.family) + " " + std::to_string(x) + "," + std::to_string(y));
        const Result tap =
            run("tap " + std::to_string(x) + " " + std::to_string(y) + " --family " + f.family);
        EXPECT_EQ(tap.status, 0) << tap.err;
        EXPECT_EQ(tap.out, "zeltodpi://toggle\n");
      }
    }
    // Points outside the card exit 1 and print nothing. This includes 0.5,0.5, which falls in a
    // cut-off corner, and points one past each edge.
    for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{-1.0, 10.0},
                               std::pair{f.width + 1, 10.0}, std::pair{10.0, f.height + 1}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const Result tap =
          run("tap " + std::to_string(x) + " " + std::to_string(y) + " --family " + f.family);
      EXPECT_EQ(tap.status, 1);
      EXPECT_TRUE(tap.out.empty());
    }
  }
}

TEST_F(HostCommand, RenderToTheNamesOfStandardOutputWritesThere) {
  // "-", /dev/stdout and /dev/fd/1 all reach the captured standard output. The first 8 bytes there
  // must be the PNG signature.
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    const Result result = run(std::string("render -o ") + name);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

TEST_F(HostCommand, DescribeLayoutAndTree) {
  // With nothing relevant, relevance prints an empty list. describe gives the widget's kind, its
  // display name, its description and its two families.
  const Result relevance = run("relevance");
  EXPECT_EQ(relevance.status, 0) << relevance.err;
  EXPECT_EQ(relevance.out, "{\"attributes\":[]}\n");
  const Result describe = run("describe");
  EXPECT_EQ(
      describe.out,
      R"({"kind":"ZeltoStatusWidget","displayName":"ZeltoDPI","description":"Connection, strategy, and service availability","families":["systemSmall","systemMedium"]})"
      "\n");
  const Result layout = run("layout --family medium");
  ASSERT_EQ(layout.status, 0) << layout.err;
  // rfind with position 0 tests for a prefix. The layout must begin with the root ZStack, which
  // spans the whole 364 × 170 medium card and carries the toggle URL.
  EXPECT_EQ(
      layout.out.rfind(R"({"type":"ZStack","frame":[0,0,364,170],"url":"zeltodpi://toggle")", 0),
      0u)
      << layout.out;
  EXPECT_NE(layout.out.find(R"("text":"Disconnected")"), std::string::npos);
  // The placeholder entry is running, so the tree shows "Connected" where the empty store shows
  // "Disconnected".
  const Result tree = run("tree --entry placeholder");
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("ZStack"), std::string::npos);
  EXPECT_NE(tree.out.find("\"Connected\""), std::string::npos);
}

// The shipped bundle has a string table for each language the card speaks, so the first
// preferred language that has one decides, and the development region comes last.
TEST_F(HostCommand, TheShippedBundleDescribesInTheFirstPreferredLanguage) {
  // The shipped bundle is in the same folder as the host, in place of the fixture's bundle.
  bundle_ = std::filesystem::path(kHost).parent_path() / "ZeltoWidget.appex";
  const std::string english = "Connection, strategy, and service availability";
  const std::string russian = "Подключение, стратегия и доступность сервисов";
  // Languages are matched by language alone, so en-GB picks English. de has no table and is
  // skipped, so "de,ru" gives Russian. de alone falls through to the development region, which
  // gives English.
  const struct {
    const char* languages;
    const std::string& description;
  } kCases[] = {
      {"en,ru", english}, {"en-GB,ru-RU", english}, {"ru,en", russian},
      {"de,ru", russian}, {"de", english},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languages);
    languages_ = c.languages;
    const Result describe = run("describe");
    ASSERT_EQ(describe.status, 0) << describe.err;
    EXPECT_NE(describe.out.find("\"description\":\"" + c.description + "\""), std::string::npos)
        << describe.out;
  }
}

TEST_F(HostCommand, RunRendersAgainWhenTheStoreChangesAndStopsOnSignal) {
  const auto output = scratch("live.png");
  // Start the live host, wait for its first refresh, change the store, then stop it.
  testing::RunningProcess live({kHost, "--bundle", store_.bundle().string(), "--preferences",
                                store_.preferences().string(), "run", "-o", output.string()},
                               scratch("live.err"));
  // Without --status-format, each refresh writes a line to standard output with its number, its
  // cause and the entry as JSON.
  const auto first = live.readLine();
  ASSERT_TRUE(first) << slurp(scratch("live.err"));
  EXPECT_TRUE(
      std::regex_search(*first, std::regex(R"(refresh 1 \(start\): \{[^\n]*"isRunning":false)")))
      << *first;
  // Written beside and renamed into place, as the store's own tool does.
  const auto suite = store_.preferences() / (std::string(testing::kAppGroup) + ".plist");
  // Writing to a temporary file and renaming it means the host never sees a half-written store.
  testing::writeFile(suite.string() + ".tmp",
                     testing::plistXml({{"qorvexVPNRunning", PlistValue::boolean(true)}}));
  std::filesystem::rename(suite.string() + ".tmp", suite);
  const auto second = live.readLine();
  ASSERT_TRUE(second) << slurp(scratch("live.err"));
  EXPECT_TRUE(std::regex_search(
      *second, std::regex(R"(refresh 2 \(store changed\): \{[^\n]*"isRunning":true)")))
      << *second;
  // stop must see exit status 0. The closing count of refreshes is in what remained unread on
  // standard output.
  EXPECT_EQ(live.stop(), 0);
  EXPECT_NE(live.rest().find("stopped after 2 refreshes"), std::string::npos) << live.rest();
  // The card written to the output file must not be empty.
  EXPECT_GT(std::filesystem::file_size(output), 0u);
}

// A JSON line parsed with the host's own reader, for checking fields one by one.
std::optional<foundation::JSONValue> parseJson(const std::string& text) {
  // Views the text's bytes as unsigned bytes for the host's JSON reader, without copying them.
  return foundation::JSONSerialization::JSONObjectWithData(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Builds one entry with a fixed date. strategyJson is inserted as written, so callers pass a JSON
// value with its quotes, such as "Piped".
std::string entryJsonWith(bool running, const std::string& strategyJson, int available,
                          int checked) {
  return R"({"date":"2026-12-12T23:26:22.123Z","isRunning":)" +
         std::string(running ? "true" : "false") + R"(,"strategyName":)" + strategyJson +
         R"(,"availableServices":)" + std::to_string(available) + R"(,"checkedServices":)" +
         std::to_string(checked) + "}";
}

TEST_F(HostCommand, StatusSaysWhatTheCardShowsInEachFormat) {
  // Text joins the status, the strategy and, when there are checks, the services with a middle
  // dot. The empty store has no checks, so its JSON gives services as null.
  const struct {
    const char* language;
    const char* arguments;
    const char* expected;
  } kCases[] = {
      {"en-US", "status", "Disconnected · ZeltoDPI\n"},
      {"en-US", "status --entry placeholder", "Connected · Balanced · 2/2 services available\n"},
      {"ru", "status --entry placeholder", "Подключено · Balanced · 2/2 сервисов доступны\n"},
      {"en-US", "status --format json --entry placeholder",
       R"(^\{"isRunning":true,"status":"Connected","strategyName":"Balanced","services":"2/2 services available","action":"Disconnect","url":"zeltodpi://toggle","date":"[-0-9T:.]+Z"\})"
       "\n$"},
      {"ru", "status --format json",
       R"(^\{"isRunning":false,"status":"Отключено","strategyName":"ZeltoDPI","services":null,"action":"Подключить","url":"zeltodpi://toggle","date":"[-0-9T:.]+Z"\})"
       "\n$"},
      {"en-US", "status --format waybar",
       R"({"text":"Disconnected · ZeltoDPI","tooltip":"ZeltoDPI\nDisconnected\nZeltoDPI\nConnect","class":"stopped","alt":"stopped"})"
       "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.arguments);
    languages_ = c.language;
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // An expected value that begins with ^ is a regex, used where the output holds a date. All
    // others must match exactly.
    if (std::string_view(c.expected).front() == '^') {
      EXPECT_TRUE(std::regex_match(result.out, std::regex(c.expected))) << result.out;
    } else {
      EXPECT_EQ(result.out, c.expected);
    }
  }
}

TEST_F(HostCommand, TheWaybarLineHasTheModuleProtocolsFieldsAndEscapesMarkup) {
  store_.writeSuite(
      {{"qorvexVPNRunning", PlistValue::boolean(true)},
       {"activeStrategyName", PlistValue::string("R&D <fast>")},
       {"ZeltoDPI.lastDiagnostics.v1", PlistValue::data(R"([{"status":"reachable"}])")}});
  const Result result = run("status --format waybar");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto line = parseJson(result.out);
  // The host's standard output must parse as a single JSON object.
  ASSERT_TRUE(line && line->isObject()) << result.out;
  // The custom module reads text, tooltip, class, alt and percentage; send no others, and
  // send each as the type it expects.
  std::vector<std::string> names;
  // Names are collected in output order, and every value must be a string.
  for (const auto& member : line->members()) {
    names.emplace_back(member.key);
    EXPECT_TRUE(member.value.stringValue()) << member.key;
  }
  // Exactly these four fields, in this order, with no percentage.
  EXPECT_EQ(names, (std::vector<std::string>{"text", "tooltip", "class", "alt"}));
  // The bar draws text and tooltip as Pango markup: the name's "&" and "<" arrive as entities.
  EXPECT_EQ(line->stringValueOfMember("text"), "Connected · R&amp;D &lt;fast&gt;");
  EXPECT_EQ(line->stringValueOfMember("tooltip"),
            "ZeltoDPI\nConnected\nR&amp;D &lt;fast&gt;\n1/1 services available\nDisconnect");
  // When connected, both class and alt say running. The status test expects stopped for the empty
  // store.
  EXPECT_EQ(line->stringValueOfMember("class"), "running");
  EXPECT_EQ(line->stringValueOfMember("alt"), "running");
}

TEST_F(HostCommand, AStatusLineNeverBreaksWhateverTheStrategyName) {
  // Names as the store can hold them: line breaks of every kind, C0 and C1 controls, DEL,
  // invalid UTF-8, and the characters JSON and markup reserve.
  const std::string kNames[] = {
      "two\nlines",  "cr\rlf\r\n", "tab\there",       std::string("nul\0x", 5),
      "esc\x1b[31m", "del\x7f",    "nel\xc2\x85here", "ls\xe2\x80\xa8ps\xe2\x80\xa9",
      "bad\xff\xfe", "\"\\/",      "<i>&amp;</i>",    "",
  };
  // Each name, in each format, must still give exactly one line, with exit 0.
  for (const std::string& name : kNames) {
    store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                       {"activeStrategyName", PlistValue::string(name)}});
    for (const char* format : {"text", "json", "waybar"}) {
      SCOPED_TRACE(::testing::PrintToString(name) + " " + format);
      const Result result = run(std::string("status --format ") + format);
      ASSERT_EQ(result.status, 0) << result.err;
      ASSERT_FALSE(result.out.empty());
      // The only newline must be the last byte. An empty output has already failed the assertion
      // above.
      EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
      const std::string line = result.out.substr(0, result.out.size() - 1);
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // No C0 control and no DEL may appear. JSON escapes such as \n are printable bytes, so
        // escaped controls pass.
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "byte " << i << " of " << line;
        // C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F, so 0xC2
        // before a byte below 0xA0 marks one.
        EXPECT_FALSE(byte == 0xc2 && i + 1 < line.size() &&
                     static_cast<unsigned char>(line[i + 1]) < 0xa0)
            << "C1 control at byte " << i << " of " << line;
        // Unicode's line separator and paragraph separator are E2 80 A8 and E2 80 A9 in UTF-8, and
        // neither may appear raw.
        EXPECT_NE(line.compare(i, 3, "\xe2\x80\xa8"), 0) << line;
        EXPECT_NE(line.compare(i, 3, "\xe2\x80\xa9"), 0) << line;
      }
      // JSON and bar lines must also parse with the host's own reader, whatever bytes the name
      // held.
      if (std::string_view(format) != "text") {
        EXPECT_TRUE(parseJson(line)) << line;
      }
    }
  }
  // JSON keeps the name as stored, escapes and all.
  store_.writeSuite({{"activeStrategyName", PlistValue::string("a\nb\xc2\x85")}});
  const auto json = parseJson(run("status --format json").out);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->stringValueOfMember("strategyName"), "a\nb\xc2\x85");
}

// The store says running with FromTheStore, and the JSON says not running with FromJson and 1 of 3
// services. Every command must show the JSON's values and never the store's name.
TEST_F(HostCommand, EntryJsonReplacesTheStoreForEveryCommandThatShowsAnEntry) {
  store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                     {"activeStrategyName", PlistValue::string("FromTheStore")}});
  const auto entry = scratch("entry.json");
  testing::writeFile(entry, entryJsonWith(false, R"("FromJson")", 1, 3));
  const std::string fromFile = " --entry-json " + quote(entry);
  const std::string fromStdin = " --entry-json -";
  testing::ProcessOptions entryOnStdin;
  // The same entry file is given as standard input, for the cases that name "-".
  entryOnStdin.input = entry;
  const struct {
    std::string arguments;
    std::string expected;
  } kCases[] = {
      {"status" + fromFile, "Disconnected · FromJson · 1/3 services available\n"},
      {"status --format json" + fromStdin, "\"date\":\"2026-12-12T23:26:22.123Z\""},
      {"tree" + fromStdin, "Text(verbatim: \"FromJson\""},
      {"layout --family medium" + fromFile, R"("text":"1/3 services available")"},
      {"tap 20 20" + fromStdin, "zeltodpi://toggle\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    // Only cases that end with the "-" form get the file on standard input. The others read it by
    // name.
    const bool onStdin = c.arguments.ends_with(fromStdin);
    const Result result = run(c.arguments, onStdin ? entryOnStdin : testing::ProcessOptions{});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("FromTheStore"), std::string::npos) << result.out;
  }

  // The image is the one the same state in the store gives, and is not redacted.
  ASSERT_EQ(run("render --scale 1" + fromStdin + " -o " + quote(scratch("json.png")), entryOnStdin)
                .status,
            0);
  store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(false)},
                     {"activeStrategyName", PlistValue::string("FromJson")},
                     {"ZeltoDPI.lastDiagnostics.v1",
                      PlistValue::data(R"([{"status":"partial"},{},{"status":"blocked"}])")}});
  ASSERT_EQ(run("render --scale 1 -o " + quote(scratch("store.png"))).status, 0);
  EXPECT_EQ(slurp(scratch("json.png")), slurp(scratch("store.png")));

  // What snapshot prints reads back as the same entry.
  const auto snapshot = scratch("snapshot.json");
  testing::writeFile(snapshot, run("snapshot").out);
  const Result readBack = run("status --entry-json " + quote(snapshot));
  EXPECT_EQ(readBack.status, 0) << readBack.err;
  EXPECT_EQ(readBack.out, run("status --entry snapshot").out);
  EXPECT_EQ(readBack.out, "Disconnected · FromJson · 1/3 services available\n");
}

TEST_F(HostCommand, MalformedEntryJsonIsRefusedWithOneLineAndExitTwo) {
  const std::string kDate = R"("date":"2026-12-12T23:26:22.123Z")";
  const std::string kRest = R"("strategyName":"x","availableServices":1,"checkedServices":2)";
  // Each case must be refused: no object, a missing, extra or repeated key, a date that is not a
  // valid timestamp string (a day that does not exist, a word, a number), wrong types including
  // null and 1, non-integer or out-of-range counts (1.5, 1e300, negatives), and more available
  // than checked.
  const std::string kCases[] = {
      "",
      "not json",
      "[]",
      "\"text\"",
      R"({"date":"2026-12-12T23:26:22.123Z",)",
      "{" + kRest + R"(,"isRunning":true})",                                // no date
      R"({"date":"2026-02-30T10:00:00Z","isRunning":true,)" + kRest + "}",  // no such day
      R"({"date":"today","isRunning":true,)" + kRest + "}",
      R"({"date":1797117982,"isRunning":true,)" + kRest + "}",
      "{" + kDate + R"(,"isRunning":"yes",)" + kRest + "}",
      "{" + kDate + R"(,"isRunning":1,)" + kRest + "}",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":7,"availableServices":1,"checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":null,"availableServices":1,"checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":"1","checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":1.5,"checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":3,"checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":-1,"checkedServices":2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":0,"checkedServices":-2})",
      "{" + kDate +
          R"(,"isRunning":true,"strategyName":"x","availableServices":1,"checkedServices":1e300})",
      "{" + kDate + R"(,"isRunning":true,"strategyName":"x","availableServices":1})",
      "{" + kDate + R"(,"isRunning":true,)" + kRest + R"(,"extra":[]})",
      "{" + kDate + R"(,"isRunning":true,"isRunning":false,)" + kRest + "}",
  };
  const auto entry = scratch("bad.json");
  for (const std::string& json : kCases) {
    SCOPED_TRACE(json);
    testing::writeFile(entry, json);
    testing::ProcessOptions onStdin;
    onStdin.input = entry;
    // Each text is tried once by file name and once on standard input through "-".
    for (const auto& [source, options] : {std::pair{quote(entry), testing::ProcessOptions{}},
                                          std::pair{std::string("-"), onStdin}}) {
      const Result result =
          run("render --entry-json " + source + " -o " + quote(scratch("x.png")), options);
      EXPECT_EQ(result.status, 2);
      EXPECT_TRUE(result.out.empty());
      EXPECT_TRUE(std::regex_match(result.err, std::regex("zelto-widget: --entry-json [^\n]+\n")))
          << result.err;
      // A refused entry must leave no image behind.
      EXPECT_FALSE(std::filesystem::exists(scratch("x.png")));
    }
  }
  // --entry and --entry-json together are a mistake, with status 2. A file that cannot be opened
  // is a failure while running, with status 1.
  EXPECT_EQ(run("status --entry placeholder --entry-json " + quote(entry)).status, 2);
  EXPECT_EQ(run("status --entry-json " + quote(scratch("missing.json"))).status, 1);

  // Text that is not JSON is refused with what is wrong and where.
  testing::writeFile(entry, R"({"date":"x" "isRunning":true})");
  const Result syntax = run("status --entry-json " + quote(entry));
  EXPECT_EQ(syntax.status, 2);
  EXPECT_EQ(syntax.err,
            "zelto-widget: --entry-json " + entry.string() +
                ": not JSON: expected ',' or '}' at byte 12 (see 'zelto-widget --help')\n");
}

// A pipe or FIFO named as the file, as `<(command)` gives, is read as standard input is.
TEST_F(HostCommand, EntryJsonReadsPipesAndFifosUpToTheSameBound) {
  const auto entry = scratch("entry.json");
  testing::writeFile(entry, entryJsonWith(true, R"("Piped")", 1, 2));
  const auto fifo = scratch("entry.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string json = slurp(entry);
  // One byte more than 1 MiB (1048576 bytes), all zero bytes. The refusal names the size, not the
  // content.
  const std::string tooLong(1048577, '\0');
  const struct {
    std::optional<std::string> piped;  // standard input is a pipe carrying these bytes
    bool fifoWritten;                  // the FIFO is written by another process meanwhile
    std::string source;
    int status;
    std::string expected;  // on standard output, else the start of standard error
  } kCases[] = {
      {json, false, "/dev/stdin", 0, "Connected · Piped · 1/2 services"},
      {{}, true, quote(fifo), 0, "Connected · Piped · 1/2 services"},
      {tooLong, false, "/dev/stdin", 2, "zelto-widget: --entry-json /dev/stdin: more than 1 MiB"},
      {tooLong, false, "-", 2, "zelto-widget: --entry-json -: more than 1 MiB on standard input"},
      {{},
       false,
       "/dev/null",
       2,
       "zelto-widget: --entry-json /dev/null: not JSON: unexpected end of text at byte 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE((c.piped ? "piped " : "") + c.source);
    testing::ProcessOptions options;
    options.inputBytes = c.piped;
    // The writer opens the FIFO itself: that waits for the host to open it for reading.
    const pid_t writer = c.fifoWritten
                             ? testing::startProcess({"dd", "if=" + entry.string(),
                                                      "of=" + fifo.string(), "status=none"})
                             : -1;
    const Result result = run("status --entry-json " + c.source, options);
    // The writer is a child that has not been waited for, so its pid cannot be reused before
    // waitForExit reaps it. Signalling it is harmless if dd has already finished.
    if (writer > 0) {
      ::kill(writer, SIGTERM);  // in case the host never opened the FIFO
      testing::waitForExit(writer);
    }
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.err.substr(0, c.expected.size()), c.expected) << result.err;
      // The refusal must be exactly one line.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

// A live host whose standard output is read line by line as it runs, as a bar reads it.
using LiveProcess = testing::RunningProcess;

class LiveCommand : public HostCommand {
 protected:
  // XDG_RUNTIME_DIR set to `folder`, or unset.
  static testing::ProcessOptions inRuntime(std::optional<std::string> folder) {
    testing::ProcessOptions options;
    // An empty optional removes the variable from the host's environment.
    options.environment["XDG_RUNTIME_DIR"] = std::move(folder);
    return options;
  }
  // The argument vector for a host started directly, with no timeout wrapper, in English, with the
  // fixture's bundle and store.
  std::vector<std::string> host(const std::vector<std::string>& arguments) const {
    std::vector<std::string> args{kHost,
                                  "--bundle",
                                  store_.bundle().string(),
                                  "--preferences",
                                  store_.preferences().string(),
                                  "--languages",
                                  "en"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
  }
  void setRunning(bool running, const std::string& strategy) {
    // Written beside and renamed into place, as the store's own tool does.
    const auto suite = store_.preferences() / (std::string(testing::kAppGroup) + ".plist");
    // The whole store is rewritten, so each call drops any keys written before it.
    testing::writeFile(suite.string() + ".tmp",
                       testing::plistXml({{"qorvexVPNRunning", PlistValue::boolean(running)},
                                          {"activeStrategyName", PlistValue::string(strategy)}}));
    std::filesystem::rename(suite.string() + ".tmp", suite);
  }
};

// For each format, the first line is for the start and the second follows setRunning. After stop,
// standard output has nothing further.
TEST_F(LiveCommand, StatusLinesArriveOnePerRefreshWhileItRuns) {
  for (const char* format : {"text", "json", "waybar"}) {
    SCOPED_TRACE(format);
    // Resets the store before each format, so every first line shows First and not running.
    setRunning(false, "First");
    LiveProcess live(host({"run", "--status-format", format, "-o", scratch("card.png").string()}),
                     scratch("err"));
    const auto first = live.readLine();
    ASSERT_TRUE(first) << slurp(scratch("err"));
    setRunning(true, "Second");
    const auto second = live.readLine();
    ASSERT_TRUE(second) << slurp(scratch("err"));
    EXPECT_EQ(live.stop(), 0);
    // Nothing but status lines on standard output: the closing line goes to standard error.
    EXPECT_EQ(live.rest(), "");
    EXPECT_NE(slurp(scratch("err")).find("stopped after 2 refreshes"), std::string::npos);
    // Text lines are compared whole. JSON and bar lines are parsed and checked field by field.
    if (std::string_view(format) == "text") {
      EXPECT_EQ(*first, "Disconnected · First");
      EXPECT_EQ(*second, "Connected · Second");
    } else {
      const auto firstJson = parseJson(*first);
      const auto secondJson = parseJson(*second);
      ASSERT_TRUE(firstJson && secondJson) << *first << "\n" << *second;
      if (std::string_view(format) == "json") {
        EXPECT_EQ(firstJson->stringValueOfMember("strategyName"), "First");
        EXPECT_EQ(secondJson->member("isRunning")->boolValue(), true);
      } else {
        EXPECT_EQ(firstJson->stringValueOfMember("class"), "stopped");
        EXPECT_EQ(secondJson->stringValueOfMember("class"), "running");
        EXPECT_EQ(secondJson->stringValueOfMember("text"), "Connected · Second");
      }
    }
  }
}

TEST_F(LiveCommand, TheRefreshCommandRunsAfterTheCardIsInPlaceWithoutAShell) {
  const auto card = scratch("card.png");
  const auto log = scratch("hook.log");
  // Through a shell when asked: it sees the new card and the status line.
  {
    // The host runs the string through a shell, which expands $ZELTO_CARD and $ZELTO_STATUS. test
    // -s checks that the card is already in place and not empty before the status line is logged.
    LiveProcess live(
        host({"run", "--status-format", "text", "-o", card.string(), "--on-refresh-shell",
              "test -s \"$ZELTO_CARD\" && echo \"$ZELTO_STATUS\" >> " + quote(log.string())}),
        scratch("err"));
    ASSERT_TRUE(live.readLine());
    // Commands are not waited for, so two may run at once; the next card comes once the first
    // command has written, for the lines to have one order.
    for (int i = 0; i < 500 && slurp(log).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setRunning(true, "Later");
    ASSERT_TRUE(live.readLine());
    EXPECT_EQ(live.stop(), 0);  // waits for a command still running before it ends
    // Both refreshes must appear in the log, in order, with the exact status text.
    EXPECT_EQ(slurp(log), "Disconnected · ZeltoDPI\nConnected · Later\n");
  }
  // Without: words are split as written and nothing is expanded, so "$HOME" stays a name.
  const auto folder = scratch("plain");
  std::filesystem::create_directories(folder);
  // quote() makes the whole hook a single argument. The host splits it into words itself, keeping
  // 'a b' as one name and passing $HOME to touch as written.
  const Result result =
      run("run --max-refreshes 1 -o " + quote(card) + " --on-refresh " +
          quote("touch '" + (folder / "a b").string() + "' " + folder.string() + "/$HOME"));
  EXPECT_EQ(result.status, 0) << result.err;
  // The quoted name made one file with a space in it, not two files.
  EXPECT_TRUE(std::filesystem::exists(folder / "a b"));
  // No shell ran, so a file is named literally $HOME.
  EXPECT_TRUE(std::filesystem::exists(folder / "$HOME"));
}

TEST_F(LiveCommand, ARefreshCommandThatFailsOrHangsNeitherStopsNorHoldsTheRefreshes) {
  const struct {
    const char* option;
    const char* command;
    const char* reported;
  } kCases[] = {
      {"--on-refresh", "/nonexistent/command", "cannot start '/nonexistent/command'"},
      {"--on-refresh", "false", "'false' (process"},
      {"--on-refresh-shell", "exit 7", "exited with status 7"},
      {"--on-refresh-shell", "kill -9 $$", "was ended by signal 9"},
      {"--on-refresh", "", "still running at exit; stopping it"},
  };
  // A duration no other process on the machine uses, so the check below sees only ours.
  const std::string hanging = "sleep 600." + std::to_string(getpid());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    setRunning(false, "Zero");
    // A non-empty command field is used as given. An empty one selects the hanging sleep.
    const std::string command = *c.command != '\0' ? c.command : hanging;
    LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
                           c.option, command}),
                     scratch("err"));
    ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
    // More refreshes than commands may run at once: each still arrives.
    for (int i = 1; i <= 6; ++i) {
      // Alternates between running and not running, with a new name each time, so every write
      // changes the entry and causes a refresh.
      setRunning(i % 2 == 1, "Name" + std::to_string(i));
      const auto line = live.readLine();
      ASSERT_TRUE(line) << "refresh " << i << ": " << slurp(scratch("err"));
      EXPECT_NE(line->find("Name" + std::to_string(i)), std::string::npos) << *line;
    }
    // stop must still see exit status 0, however the commands ended.
    EXPECT_EQ(live.stop(), 0);
    const std::string err = slurp(scratch("err"));
    EXPECT_NE(err.find(c.reported), std::string::npos) << err;
  }
  // The hanging commands were stopped at exit, not left behind.
  EXPECT_NE(testing::runProcess({"pgrep", "-f", "-x", hanging}).status, 0);
}

// The first number in a file a command wrote, once it is there.
pid_t numberIn(const std::filesystem::path& file) {
  // Polls up to 500 times, every 10 ms, for about 5 s. It returns 0 if no number appears, and
  // groupIsGone treats 0 as not gone.
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(file);
    pid_t number = 0;
    if (in >> number) return number;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// kill with a negative pid and signal 0 probes the whole group without sending anything, and ESRCH
// means no member is left. group > 0 is checked because kill(0, 0) would probe the test's own
// group.
bool groupIsGone(pid_t group) { return group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH; }

TEST_F(LiveCommand, EndsCleanlyOnEachStopSignal) {
  // Each stop signal must end the host with exit 0 after a single refresh, and the closing count
  // uses the singular form.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string()}),
                     scratch("err"));
    ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
    EXPECT_EQ(live.stop(signal), 0);
    EXPECT_NE(slurp(scratch("err")).find("stopped after 1 refresh"), std::string::npos);
  }
}

TEST_F(LiveCommand, EndsWhenNobodyReadsItAnyMoreAndStopsItsCommands) {
  const struct {
    const char* name;
    bool pipeIgnored;
  } kCases[] = {
      {"started by a bar that ignores SIGPIPE", true},
      {"started with SIGPIPE as it comes", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    setRunning(false, "Zero");
    const auto pids = scratch("pids");
    std::filesystem::remove(pids);
    // The hook writes its shell's pid and then execs sleep, which keeps the same pid. That pid is
    // what groupIsGone later probes as a group.
    auto args =
        host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
              "--on-refresh-shell", "echo $$ >> " + quote(pids.string()) + "; exec sleep 600"});
    // The shell ignores SIGPIPE and then execs the host. A signal that is ignored stays ignored
    // across exec, so the host starts with SIGPIPE ignored. The trailing "sh" becomes $0, so "$@"
    // is the host's own argument vector.
    if (c.pipeIgnored)
      args.insert(args.begin(), {"/bin/sh", "-c", "trap '' PIPE; exec \"$@\"", "sh"});
    LiveProcess live(args, scratch("err"));
    ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
    const pid_t command = numberIn(pids);
    live.closeOutput();
    // Once the reader has gone, this refresh's line cannot be delivered. The host must exit 1
    // within 15 s, whether or not SIGPIPE is ignored.
    setRunning(true, "Unread");
    EXPECT_EQ(live.waitForExit(std::chrono::seconds(15)), 1);
    const std::string err = slurp(scratch("err"));
    // The broken-pipe message must be the host's first message, found at the same place as the
    // first "zelto-widget: ".
    EXPECT_EQ(err.find("zelto-widget: cannot write to standard output: Broken pipe\n"),
              err.find("zelto-widget: "))
        << err;
    // The hook's group, still sleeping, must have been stopped before the host exited.
    EXPECT_TRUE(groupIsGone(command)) << "its command was left running";
  }
}

// With nothing to print, a reader that went away is seen at once rather than at the next line,
// which may be a reload interval away (or never, while the card cannot be written).
TEST_F(LiveCommand, EndsAsSoonAsItsReaderGoesAwayWithNothingToPrint) {
  // No refresh follows the closing, so there is no line to write. The host must notice by itself
  // within 5 s that its reader is gone.
  setRunning(false, "Zero");
  LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string()}),
                   scratch("err"));
  ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
  live.closeOutput();
  EXPECT_EQ(live.waitForExit(std::chrono::seconds(5)), 1) << slurp(scratch("err"));
  EXPECT_NE(
      slurp(scratch("err")).find("zelto-widget: cannot write to standard output: Broken pipe\n"),
      std::string::npos)
      << slurp(scratch("err"));
}

TEST_F(LiveCommand, AFifoWhoseReaderStoppedReadingNeverHoldsUpAStop) {
  // The card's output path is a FIFO, so every card written must pass through the pipe.
  const auto fifo = scratch("card.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that is there but takes nothing, with the smallest pipe there is.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    setRunning(false, "Zero");
    LiveProcess live(host({"run", "--status-format", "text", "-o", fifo.string()}), scratch("err"));
    // The first status line must still arrive while the first card is stuck in the pipe.
    ASSERT_TRUE(live.readLine()) << "the first card held up the loop: " << slurp(scratch("err"));
    setRunning(true, "Dropped");
    // The second card cannot go while the first is still on its way: it is dropped and said so.
    for (int i = 0; i < 500 && slurp(scratch("err")).find("dropped") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(slurp(scratch("err")).find("this one is dropped"), std::string::npos)
        << slurp(scratch("err"));
    // A stop must not wait for the stuck card, for either signal.
    EXPECT_EQ(live.stop(signal), 0);
    char chunk[4096];
    // Drains what the host left in the pipe, so the next signal's run starts with an empty pipe.
    while (::read(reader, chunk, sizeof chunk) > 0) {
    }
  }
  ::close(reader);
}

TEST_F(LiveCommand, EndingStopsEveryCommandAndWhatItLeftBehind) {
  const struct {
    const char* name;
    const char* command;  // PIDS is where it writes its process group
  } kCases[] = {
      {"one that ignores SIGTERM", "trap '' TERM; echo $$ >> PIDS; while :; do sleep 1; done"},
      {"one that is stopped", "echo $$ >> PIDS; kill -TTOU $$; sleep 600"},
      {"one that left a process in the background", "echo $$ >> PIDS; sleep 600 &"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto pids = scratch("pids");
    std::filesystem::remove(pids);
    // Puts the quoted path of the pids file in place of each PIDS in the command.
    const std::string command =
        std::regex_replace(c.command, std::regex("PIDS"), quote(pids.string()));
    LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
                           "--on-refresh-shell", command}),
                     scratch("err"));
    ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
    // The shell's pid, taken as its process group. The test fails if it never appears.
    const pid_t group = numberIn(pids);
    ASSERT_GT(group, 0);
    // stop must return 0 even though the command ignores SIGTERM, is stopped, or left a background
    // sleep.
    EXPECT_EQ(live.stop(), 0) << "it hung at exit";
    EXPECT_TRUE(groupIsGone(group)) << "left running: " << slurp(scratch("err"));
  }
}

TEST_F(LiveCommand, TheCapCountsWhatCommandsLeftRunning) {
  const auto log = scratch("started");
  // Each hook logs a line and then leaves a sleep running in the background, so no hook's process
  // group ever ends on its own.
  LiveProcess live(
      host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
            "--on-refresh-shell", "echo started >> " + quote(log.string()) + "; sleep 600 &"}),
      scratch("err"));
  ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
  // Six more refreshes after the first make seven in all. Each one's status line must still
  // arrive.
  for (int i = 1; i <= 6; ++i) {
    setRunning(i % 2 == 1, "Name" + std::to_string(i));
    ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
  }
  EXPECT_EQ(live.stop(), 0);
  std::ifstream in(log);
  int started = 0;
  for (std::string line; std::getline(in, line);) ++started;
  // Only four hooks started in seven refreshes, because the leftover sleeps counted against the
  // limit. The closing message gives the count of 4.
  EXPECT_EQ(started, 4);
  EXPECT_NE(slurp(scratch("err")).find("4 runs of"), std::string::npos) << slurp(scratch("err"));
}

TEST_F(LiveCommand, WhatACommandLeavesBehindIsReapedWhenItEnds) {
  // A process that left the command's group (and session): once it ends, nothing of it lingers.
  LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
                         "--on-refresh-shell", "setsid sleep 0.2 &"}),
                   scratch("err"));
  ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
  // On Linux this file lists the main thread's child pids. The sleep detaches itself into its own
  // session, and once it ends nothing of it may remain there.
  const auto children =
      "/proc/" + std::to_string(live.pid()) + "/task/" + std::to_string(live.pid()) + "/children";
  std::string left;
  // Waits at least 51 rounds, about 0.5 s, so the 0.2 s sleep has surely ended. It gives up after
  // 300 rounds, about 3 s.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if ((left = slurp(children)).empty() && i > 50) break;
  }
  EXPECT_EQ(left, "") << "children left: " << left;
  EXPECT_EQ(live.stop(), 0);
}

TEST_F(LiveCommand, ACommandsOutputGoesToStandardErrorNeverToTheStatusLines) {
  LiveProcess live(host({"run", "--status-format", "text", "-o", scratch("card.png").string(),
                         "--on-refresh-shell", "echo from-the-command; echo its-errors >&2"}),
                   scratch("err"));
  ASSERT_TRUE(live.readLine()) << slurp(scratch("err"));
  setRunning(true, "Later");
  const auto second = live.readLine();
  ASSERT_TRUE(second);
  // The hook's own standard output must not reach the status lines.
  EXPECT_EQ(*second, "Connected · Later");
  EXPECT_EQ(live.stop(), 0);
  // Nothing but status lines may ever reach standard output. The hook's output and errors appear
  // in the error file.
  EXPECT_EQ(live.rest(), "");
  const std::string err = slurp(scratch("err"));
  EXPECT_NE(err.find("from-the-command"), std::string::npos) << err;
  EXPECT_NE(err.find("its-errors"), std::string::npos) << err;
}

// With no -o, run writes to $XDG_RUNTIME_DIR/zelto/card.png and creates the zelto folder with mode
// 0700.
TEST_F(LiveCommand, WithoutAnOutputTheCardGoesToTheRuntimeFolder) {
  const auto runtime = scratch("runtime");
  std::filesystem::create_directories(runtime);
  const Result result = run("run --max-refreshes 1", inRuntime(runtime.string()));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GT(pngSize(slurp(runtime / "zelto" / "card.png")).first, 0u);
  EXPECT_EQ(std::filesystem::status(runtime / "zelto").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // An unset XDG_RUNTIME_DIR, an empty one and a relative one are each a mistake with status 2.
  // The message asks for -o FILE.
  for (const std::optional<std::string>& folder :
       {std::optional<std::string>(), {""}, {"relative/folder"}}) {
    SCOPED_TRACE(folder ? "XDG_RUNTIME_DIR=" + *folder : "no XDG_RUNTIME_DIR");
    const Result refused = run("run --max-refreshes 1", inRuntime(folder));
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(std::regex_match(refused.err, std::regex("zelto-widget: run needs -o FILE when "
                                                         "XDG_RUNTIME_DIR [^\n]+\n")))
        << refused.err;
  }
}

// The default folder must be the caller's own: a link, another user's folder or one others
// can change is refused in one line and left as it was; in it, a card.png link is replaced.
TEST_F(LiveCommand, TheDefaultRuntimeFolderIsTheCallersOwn) {
  const auto runtime = scratch("runtime-checks");
  const auto victim = scratch("victim");
  // Each case puts something other than the caller's own private folder at zelto. The host must
  // refuse with status 1 and one line, and must leave victim empty with its mode unchanged.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    bool needsRoot;
  } kCases[] = {
      {"a link", [&](const auto& zelto) { std::filesystem::create_symlink(victim, zelto); }, false},
      {"another user's folder",
       [](const auto& zelto) {
         std::filesystem::create_directory(zelto);
         // 54321 is just a user id other than the caller's. chown to it needs root, so this case
         // is skipped without root.
         ASSERT_EQ(::chown(zelto.c_str(), 54321, 54321), 0);
       },
       true},
      {"writable by others",
       [](const auto& zelto) {
         std::filesystem::create_directory(zelto);
         ASSERT_EQ(::chmod(zelto.c_str(), 0777), 0);
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::filesystem::remove_all(runtime);
    std::filesystem::remove_all(victim);
    std::filesystem::create_directories(runtime);
    // victim is set to 0755, so a change of mode through the link would show.
    std::filesystem::create_directories(victim);
    ::chmod(victim.c_str(), 0755);
    c.prepare(runtime / "zelto");
    const Result refused = run("run --max-refreshes 1", inRuntime(runtime.string()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refusing it"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // Nothing may be written through the link into victim.
    EXPECT_TRUE(std::filesystem::is_empty(victim));
    EXPECT_EQ(std::filesystem::status(victim).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0755));
  }

  std::filesystem::remove_all(runtime);
  // A proper 0700 folder whose card.png is a link to another file. The host must put a regular
  // file in place of the link and leave the link's target with its text.
  std::filesystem::create_directories(runtime / "zelto");
  ::chmod((runtime / "zelto").c_str(), 0700);
  const auto elsewhere = scratch("elsewhere.png");
  { std::ofstream(elsewhere) << "someone's file"; }
  std::filesystem::create_symlink(elsewhere, runtime / "zelto" / "card.png");
  const Result result = run("run --max-refreshes 1", inRuntime(runtime.string()));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(std::filesystem::is_symlink(runtime / "zelto" / "card.png"));
  EXPECT_GT(pngSize(slurp(runtime / "zelto" / "card.png")).first, 0u);
  EXPECT_EQ(slurp(elsewhere), "someone's file");
}

}  // namespace
}  // namespace zelto
