/*
 * Drives the built zelto-widget executable end to end through std::system and checks its exit
 * status, stdout and stderr for each command. HostCommand::run builds a shell line with the
 * fixture's bundle, preferences folder and language list. It redirects both streams to files in
 * the folder that holds the preferences and reads them back with slurp, so each call overwrites
 * the previous call's captures. Tests seed the store with writeSuite before a run, then match the
 * printed JSON, the PNG header, the SVG text or the tap URL. Usage mistakes are expected to exit 2
 * with a single stderr line, and failures while running to exit 1.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "widget/StoreFixture.h"

namespace zelto {
namespace {

using testing::PlistValue;
using testing::StoreFixture;

// Path to the host binary under the build directory; every test here runs this file through the
// shell.
const std::string kHost = std::string(ZELTO_BINARY_DIR) + "/bin/zelto-widget";

// Outcome of one host run: the exit code, or -1 when the process did not exit normally, plus the
// captured output streams.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads a whole file as raw bytes; when the file is missing the stream fails and the result is an
// empty string, which the empty-output checks rely on.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Runs the host through the shell with the fixture's bundle and store, English by default.
class HostCommand : public ::testing::Test {
 protected:
  // The prefix goes first so a caller can set environment variables for this one command.
  // Arguments and languages_ are pasted unquoted so the shell splits them into words, and timeout
  // 60 ends a host that hangs.
  Result run(const std::string& arguments, const std::string& prefix = "") {
    const auto out = store_.preferences().parent_path() / "stdout";
    const auto err = store_.preferences().parent_path() / "stderr";
    const std::string command = prefix + "timeout 60 " + quote(kHost) + " --bundle " +
                                quote(store_.bundle()) + " --preferences " +
                                quote(store_.preferences()) + " --languages " + languages_ + " " +
                                arguments + " >" + quote(out) + " 2>" + quote(err);
    // std::system returns a wait status; WIFEXITED separates a normal exit from death by a signal,
    // which is reported as -1.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  // Places test files beside the captured streams, in the parent of the preferences folder.
  std::filesystem::path scratch(const std::string& name) const {
    return store_.preferences().parent_path() / name;
  }

  StoreFixture store_;
  std::string languages_ = "en-US";
};

// Parses a UTC ISO-8601 stamp with milliseconds into seconds since the epoch. timegm reads tm as
// UTC once the year and month are shifted to tm's 1900-based and 0-based fields. For example,
// stamps of T00:05:00.250Z and T00:00:00.000Z on the same day differ by 300.25.
double secondsOf(const std::string& iso) {
  std::tm tm{};
  int millis = 0;
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) + millis / 1000.0;
}

// The placeholder and a real snapshot each print one JSON object per line; the date is checked
// only for its shape because it depends on when the host runs.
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

  // The strategy name holds a quote and a newline to exercise JSON escaping. The diagnostics hold
  // three records, two of them with a status, which should give checkedServices 3 and
  // availableServices 2.
  store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                     {"activeStrategyName", PlistValue::string("Say \"hi\"\n")},
                     {"ZeltoDPI.lastDiagnostics.v1",
                      PlistValue::data(R"([{"status":"reachable"},{"status":"partial"},{}])")}});
  // The preview flag and the family must leave the snapshot's data unchanged.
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

// With nothing stored, the timeline holds one disconnected entry and asks to be reloaded 300
// seconds later. The gap is allowed up to 302 seconds for slack between the two dates.
TEST_F(HostCommand, TimelineOfAnEmptyStoreReloadsFiveMinutesOn) {
  const Result timeline = run("timeline");
  ASSERT_EQ(timeline.status, 0) << timeline.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      timeline.out, match,
      std::regex(
          R"re(\{"entries":\[\{"date":"([^"]+)","isRunning":false,"strategyName":"ZeltoDPI","availableServices":0,"checkedServices":0\}\],"policy":\{"after":"([^"]+)"\}\}\n)re")))
      << timeline.out;
  // Capture 1 is the entry date and capture 2 is the reload date from the policy.
  const double gap = secondsOf(match[2]) - secondsOf(match[1]);
  EXPECT_GE(gap, 300.0);
  EXPECT_LT(gap, 302.0);
}

// Every malformed invocation must exit 2, print nothing on stdout and print exactly one line
// starting with the program name on stderr. The cases include unknown commands and flags, render
// without an output, values the host rejects, tap coordinates that are non-numeric or the wrong
// count, a zero refresh limit and a bundle that does not exist.
TEST_F(HostCommand, MistakesOnTheCommandLineExitTwoWithOneLine) {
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
      "snapshot extra",
      "--bundle /nonexistent/bundle timeline",
  };
  for (const char* arguments : kCases) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.empty());
    EXPECT_TRUE(std::regex_match(result.err, std::regex("zelto-widget: [^\n]+\n"))) << result.err;
  }
}

// Each help form, for the host and for several commands including the short -h, exits 0 and prints
// the usage banner on stdout.
TEST_F(HostCommand, HelpForTheHostAndEveryCommand) {
  for (const char* command : {"--help", "render --help", "tap --help", "run -h", "layout --help"}) {
    SCOPED_TRACE(command);
    const Result result = run(command);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("usage: zelto-widget"), std::string::npos);
  }
}

// Width and height of a PNG from its header.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  // Rejects data too short to reach the width and height, or data without the PNG signature, by
  // returning {0, 0} so that the size comparison fails.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // Reads a big-endian 32-bit word. Casting through unsigned char keeps bytes of 0x80 and above
  // from sign-extending into the upper bits.
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  // In a PNG, the IHDR width and height sit at byte offsets 16 and 20.
  return {word(16), word(20)};
}

// Expected sizes are points times scale. Medium is 364 by 170 points, so the default scale gives
// 1092 by 510 and scale 1 gives 364 by 170. The screen option changes the point size.
TEST_F(HostCommand, RenderWritesTheWholeImageAtTheFamilysSize) {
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
    // Removing the file first keeps an image from the previous case from passing this case's
    // check.
    std::filesystem::remove(output);
    const Result result = run(std::string("render ") + c.arguments + " -o " + quote(output));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pngSize(slurp(output)), std::make_pair(c.width, c.height));
  }
  const auto svg = scratch("card.svg");
  // Only the output name's extension differs from the PNG runs, yet the result must be an XML
  // document containing an svg element.
  ASSERT_EQ(run("render -o " + quote(svg)).status, 0);
  const std::string text = slurp(svg);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
}

// A directory sitting where the output file belongs must make render exit 1 and must stay a
// directory. A missing parent folder must exit 1 with cannot write. The final count of one entry
// shows that neither attempt left a temporary or partial file behind.
TEST_F(HostCommand, AnUnwritableOutputFailsAndLeavesNothingBehind) {
  const auto folder = scratch("out");
  std::filesystem::create_directories(folder / "card.png");  // a folder where the file should go
  const Result intoFolder = run("render -o " + quote(folder / "card.png"));
  EXPECT_EQ(intoFolder.status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "card.png"));
  const Result missing = run("render -o " + quote(folder / "missing" / "card.png"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot write"), std::string::npos) << missing.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// Points fontconfig at an empty font directory through FONTCONFIG_FILE so the host finds no font.
// The host must then exit 1, name Inter in its error and create no output.
TEST_F(HostCommand, WithoutTheSystemFontRenderFailsClearly) {
  const auto config = scratch("fonts.conf");
  testing::writeFile(config, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                 scratch("no-fonts").string() + "</dir><cachedir>" +
                                 scratch("font-cache").string() + "</cachedir></fontconfig>\n");
  const auto output = scratch("card.png");
  const Result result =
      run("render -o " + quote(output), "FONTCONFIG_FILE=" + quote(config.string()) + " ");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Inter"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(output));
}

// Every point on the card, including corners inset past the rounded clip and edges at 0, must
// yield the toggle link, both when the store says running and when it does not.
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
    // These taps must exit 1 with no output. The point 0.5,0.5 falls in a clipped-off corner, and
    // the others lie beyond the card's bounds.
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

// describe prints the widget's attributes as one JSON line. layout lists frames in points,
// starting with the full-card ZStack that carries the toggle URL, and shows Disconnected for an
// empty store. tree prints the view hierarchy of the placeholder, which is connected.
TEST_F(HostCommand, DescribeLayoutAndTree) {
  const Result describe = run("describe");
  EXPECT_EQ(
      describe.out,
      R"({"kind":"ZeltoStatusWidget","displayName":"ZeltoDPI","description":"Connection, strategy, and service availability","families":["systemSmall","systemMedium"]})"
      "\n");
  const Result layout = run("layout --family medium");
  ASSERT_EQ(layout.status, 0) << layout.err;
  EXPECT_EQ(
      layout.out.rfind(R"({"type":"ZStack","frame":[0,0,364,170],"url":"zeltodpi://toggle")", 0),
      0u)
      << layout.out;
  EXPECT_NE(layout.out.find(R"("text":"Disconnected")"), std::string::npos);
  const Result tree = run("tree --entry placeholder");
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("ZStack"), std::string::npos);
  EXPECT_NE(tree.out.find("\"Connected\""), std::string::npos);
}

// The run happens inside one bash script so the host can be put in the background and its pid kept
// for the signal. The script waits up to ten seconds for the log's first line, replaces the store
// through a temporary file and mv, and waits for a second line. It then sends SIGTERM and waits on
// the host, so the script's exit status is the host's.
TEST_F(HostCommand, RunRendersAgainWhenTheStoreChangesAndStopsOnSignal) {
  const auto output = scratch("live.png");
  const auto log = scratch("live.log");
  // Start the live host, wait for its first refresh, change the store, then stop it.
  const std::string script = quote(kHost) + " --bundle " + quote(store_.bundle()) +
                             " --preferences " + quote(store_.preferences()) + " run -o " +
                             quote(output) + " >" + quote(log) +
                             " 2>&1 & pid=$!; for i in $(seq 100); do [ -s " + quote(log) +
                             " ] && break; sleep 0.1; done; ";
  // The file the host is expected to watch: the app group's suite plist inside the preferences
  // folder.
  const auto suite = store_.preferences() / (std::string(testing::kAppGroup) + ".plist");
  const std::string change =
      "printf '%s' " + quote(testing::plistXml({{"qorvexVPNRunning", PlistValue::boolean(true)}})) +
      " > " + quote(suite.string() + ".tmp") + " && mv " + quote(suite.string() + ".tmp") + " " +
      quote(suite) + "; for i in $(seq 100); do [ $(wc -l < " + quote(log) +
      ") -ge 2 ] && break; sleep 0.1; done; kill -TERM $pid; wait $pid";
  // timeout bounds the whole script at 60 seconds; the status check passes only if the host exits
  // 0 after SIGTERM.
  const int raw = std::system(("timeout 60 bash -c " + quote(script + change)).c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string lines = slurp(log);
  EXPECT_TRUE(
      std::regex_search(lines, std::regex(R"(refresh 1 \(start\): \{[^\n]*"isRunning":false)")))
      << lines;
  EXPECT_TRUE(std::regex_search(
      lines, std::regex(R"(refresh 2 \(store changed\): \{[^\n]*"isRunning":true)")))
      << lines;
  EXPECT_NE(lines.find("stopped after 2 refreshes"), std::string::npos) << lines;
  EXPECT_GT(std::filesystem::file_size(output), 0u);
}

}  // namespace
}  // namespace zelto
