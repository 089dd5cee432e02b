#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/foundation/PreferenceDomain.h"
#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::writeFile;

using testing::Result;

class ZeltoDefaultsTest : public ::testing::Test {
 protected:
  // Runs the built tool with --preferences pointing into the temporary folder.
  Result run(const std::string& arguments, const std::string& input = "") {
    const auto inFile = folder_.path() / "stdin";
    writeFile(inFile, input);
    return runWithInput(arguments, inFile);
  }
  // `arguments` as a shell would split them (testing::words), with standard input from inFile.
  Result runWithInput(const std::string& arguments, const std::filesystem::path& inFile,
                      bool closeStandardError = false) {
    std::vector<std::string> args{testing::binaryPath("zelto-defaults"), "--preferences",
                                  preferences().string()};
    for (std::string& word : testing::words(arguments)) args.push_back(std::move(word));
    testing::ProcessOptions options;
    options.input = inFile;
    options.closeStandardError = closeStandardError;
    return testing::runProcess(args, options);
  }
  std::filesystem::path preferences() const { return folder_.path() / "prefs" / "nested"; }
  std::filesystem::path domainFile(const char* domain) const {
    return preferenceDomainPath(preferences(), domain);
  }
  PropertyList domain(const char* name) const {
    auto contents = readPreferenceDomain(domainFile(name));
    EXPECT_EQ(contents.state, PreferenceDomainState::loaded) << contents.error;
    return contents.values;
  }

  testing::TemporaryFolder folder_;
};

TEST_F(ZeltoDefaultsTest, WritesEveryTypeAndReadsItBack) {
  writeFile(folder_.path() / "doc.json", "[{\"status\":\"reachable\"}]");
  const struct {
    const char* key;
    std::string arguments;
    PropertyList expected;
    const char* printed;
  } kCases[] = {
      {"on", "-bool true", PropertyList::boolean(true), "1\n"},
      {"off", "-bool NO", PropertyList::boolean(false), "0\n"},
      {"name", "-string 'Сбалансированная стратегия'",
       PropertyList::string("Сбалансированная стратегия"), "Сбалансированная стратегия\n"},
      {"empty", "-string ''", PropertyList::string(""), "\n"},
      {"count", "-int -9000000000", PropertyList::integer(-9000000000), "-9000000000\n"},
      {"ratio", "-float 0.25", PropertyList::real(0.25), "0.25\n"},
      {"bytes", "-data 5b5D", PropertyList::data(Data::fromString("[]")), "<5b5d>\n"},
      {"doc", "-data-file '" + (folder_.path() / "doc.json").string() + "'",
       PropertyList::data(Data::fromString("[{\"status\":\"reachable\"}]")), nullptr},
      {"piped", "-data-file -", PropertyList::data(Data::fromString("piped")), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    const auto written = run(std::string("write group.x ") + c.key + " " + c.arguments, "piped");
    ASSERT_EQ(written.status, 0) << written.err;
    const PropertyList values = domain("group.x");
    const PropertyList* stored = values.find(c.key);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, c.expected);
    if (c.printed) {
      EXPECT_EQ(run(std::string("read group.x ") + c.key).out, c.printed);
    }
  }
  // A new domain is binary.
  EXPECT_TRUE(readFile(domainFile("group.x")).starts_with("bplist00"));
  const auto whole = run("read group.x");
  EXPECT_EQ(whole.status, 0);
  EXPECT_NE(whole.out.find("    on = 1;\n"), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("    name = \"Сбалансированная стратегия\";\n"), std::string::npos);
}

TEST_F(ZeltoDefaultsTest, ExportImportRoundTripAndDelete) {
  ASSERT_EQ(run("write a count -int 3").status, 0);
  ASSERT_EQ(run("write a text -string hi").status, 0);
  const auto exported = folder_.path() / "a.xml";
  ASSERT_EQ(run("export a '" + exported.string() + "'").status, 0);
  EXPECT_NE(readFile(exported).find("<plist"), std::string::npos);
  ASSERT_EQ(run("import b '" + exported.string() + "'").status, 0);
  EXPECT_EQ(domain("b"), domain("a"));
  EXPECT_EQ(run("export b -").out, readFile(exported));
  // Import replaces the whole domain; a domain file in XML stays XML.
  ASSERT_EQ(run("import b -", "<plist><dict><key>only</key><true/></dict></plist>").status, 0);
  EXPECT_EQ(domain("b"), testing::dictionary({{"only", PropertyList::boolean(true)}}));
  testing::writePropertyList(domainFile("xml"), testing::dictionary({}));
  ASSERT_EQ(run("write xml k -bool true").status, 0);
  EXPECT_TRUE(readFile(domainFile("xml")).starts_with("<?xml"));
  EXPECT_TRUE(readFile(domainFile("b")).starts_with("bplist00"));

  EXPECT_EQ(run("delete a count").status, 0);
  EXPECT_EQ(domain("a").find("count"), nullptr);
  EXPECT_EQ(run("delete a count").status, 1);
  EXPECT_EQ(run("read a count").status, 1);
  EXPECT_EQ(run("delete a").status, 0);
  EXPECT_FALSE(std::filesystem::exists(domainFile("a")));
  EXPECT_EQ(run("read a").status, 1);
  EXPECT_EQ(run("delete a").status, 1);
  EXPECT_EQ(run("export a -").status, 1);
}

TEST_F(ZeltoDefaultsTest, UnreadableDomainIsRefusedWithoutForce) {
  std::filesystem::create_directories(preferences());
  writeFile(domainFile("bad"), "not a property list");
  const Result refused = run("write bad k -bool true");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1);
  EXPECT_EQ(readFile(domainFile("bad")), "not a property list");
  EXPECT_EQ(run("import bad -", "<plist><dict/></plist>").status, 1);
  EXPECT_EQ(run("delete bad").status, 1);
  EXPECT_EQ(run("read bad").status, 1);
  EXPECT_EQ(readFile(domainFile("bad")), "not a property list");

  ASSERT_EQ(run("--force write bad k -bool true").status, 0);
  EXPECT_EQ(domain("bad"), testing::dictionary({{"k", PropertyList::boolean(true)}}));

  testing::writePropertyList(domainFile("list"), PropertyList::array({}));
  EXPECT_EQ(run("write list k -int 1").status, 1);
  ASSERT_EQ(::mkfifo(domainFile("fifo").c_str(), 0600), 0);
  EXPECT_EQ(run("write fifo k -int 1").status, 1);
}

TEST_F(ZeltoDefaultsTest, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(run("write keep k -string old").status, 0);
  const std::string before = readFile(domainFile("keep"));
  // A read-only folder makes the temporary file impossible; running as root ignores modes, so
  // the folder is replaced by one whose domain path is a directory instead.
  std::filesystem::create_directory(domainFile("dir"));
  writeFile(domainFile("dir") / "inside", "x");
  EXPECT_EQ(run("--force write dir k -string new").status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(domainFile("dir")));
  EXPECT_EQ(run("import keep -", "garbage").status, 1);
  EXPECT_EQ(run("write keep k -data-file /nonexistent").status, 1);
  EXPECT_EQ(readFile(domainFile("keep")), before);
  // No temporary file is left, and no lock file: the folder holds only domains.
  for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST_F(ZeltoDefaultsTest, EndlessStandardInputIsCutOff) {
  for (const char* arguments : {"import a -", "write a k -data-file -"}) {
    SCOPED_TRACE(arguments);
    const Result result = runWithInput(arguments, "/dev/zero");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("too large"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(domainFile("a")));
}

TEST_F(ZeltoDefaultsTest, BadArgumentsExitTwo) {
  const std::string kCases[] = {
      "",
      "--bogus read a",
      "--preferences a read b",
      "frobnicate a",
      "read",
      "read a b c",
      "read -x",
      "write a k",
      "write a k -bool maybe",
      "write a k -int 12x",
      "write a k -int 99999999999999999999",
      "write a k -float nan",
      "write a k -data abc",
      "write a k -data zz",
      "write a k -date now",
      "write a k -string x extra",
      "write ../escape k -bool true",
      "write . k -bool true",
      "write a/b k -bool true",
      "import a",
      "export a",
      // Text and keys that are not UTF-8 would leave a domain nobody can read.
      "write a k -string '\xff'",
      "write a k 'caf\xe9'",
      "write a '\xc3' -bool true",
      "write a k -array x '\xff'",
      "write a k -array -int",
      "write a k -dict only-a-key",
      "write a k -array '(unclosed'",
      "write a k -dict a '{ b = ; }'",
      "write a k -frobnicate 1",
      "read --json --raw a k",
      "read --raw a",
      "read-type a",
      "rename a b",
      "domains extra",
      "watch a b c",
      // One rule for the longest domain name, checked before anything is read or written.
      "write " + std::string(kMaxDomainNameBytes + 1, 'd') + " k -bool true",
      "read " + std::string(kMaxDomainNameBytes + 1, 'd'),
  };
  for (const std::string& arguments : kCases) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.find("--force"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(preferences()));
  // The longest name is written and read back like any other.
  const std::string longest(kMaxDomainNameBytes, 'd');
  ASSERT_EQ(run("write " + longest + " k -bool true").status, 0);
  EXPECT_EQ(run("read " + longest + " k").out, "1\n");
}

TEST_F(ZeltoDefaultsTest, HelpForTheToolAndEachCommand) {
  for (const char* arguments : {"--help", "read --help", "write --help", "delete --help",
                                "import --help", "export --help"}) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("usage: zelto-defaults")) << result.out;
  }
}

TEST_F(ZeltoDefaultsTest, CommandsOnParWithTheUsualTools) {
  ASSERT_EQ(run("write g name Balanced").status, 0);  // untyped: text
  ASSERT_EQ(run("write g when -date '2026-12-12 23:26:22 +0100'").status, 0);
  ASSERT_EQ(run("write g list -array a -int 2 '(x, { k = <0102>; })'").status, 0);
  ASSERT_EQ(run("write g list -array-add -bool yes").status, 0);
  ASSERT_EQ(run("write g opts -dict on -bool true n -float 0.5").status, 0);
  ASSERT_EQ(run("write g opts -dict-add n -int 3").status, 0);
  ASSERT_EQ(run("write g made -array-add first").status, 0);  // a missing key starts an array
  ASSERT_EQ(run("write g blob -data 00ff0a").status, 0);
  ASSERT_EQ(run("write g dash -string -x").status, 0);
  const PropertyList expected = testing::dictionary({
      {"name", PropertyList::string("Balanced")},
      {"when", PropertyList::date(Date::fromTimeIntervalSince1970(1797114382))},
      {"list",
       PropertyList::array(
           {PropertyList::string("a"), PropertyList::integer(2),
            PropertyList::array(
                {PropertyList::string("x"),
                 testing::dictionary({{"k", PropertyList::data(Data::fromString("\x01\x02"))}})}),
            PropertyList::boolean(true)})},
      {"opts",
       testing::dictionary({{"on", PropertyList::boolean(true)}, {"n", PropertyList::integer(3)}})},
      {"made", PropertyList::array({PropertyList::string("first")})},
      {"blob", PropertyList::data(Data::fromString(std::string("\0\xff\n", 3)))},
      {"dash", PropertyList::string("-x")},
  });
  EXPECT_EQ(domain("g"), expected);

  const struct {
    std::string arguments;
    std::string out;
  } kReads[] = {
      {"read-type g when", "date\n"},
      {"read-type g opts", "dictionary\n"},
      {"read-type g n", ""},
      {"read --json g opts", "{\"n\":3,\"on\":true}\n"},
      {"read --json g list", "[\"a\",2,[\"x\",{\"k\":{\"$data\":\"AQI=\"}}],true]\n"},
      {"read --json g when", "{\"$date\":\"2026-12-12T22:26:22.000Z\"}\n"},
      {"read --raw g blob", std::string("\0\xff\n", 3)},
      {"read --raw g name", "Balanced"},
      {"domains", "g\n"},
  };
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, c.out.empty() ? 1 : 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_EQ(run("read --raw g opts").status, 1);

  ASSERT_EQ(run("rename g name title").status, 0);
  EXPECT_EQ(run("read g title").out, "Balanced\n");
  EXPECT_EQ(run("read g name").status, 1);
  EXPECT_EQ(run("rename g missing other").status, 1);
  EXPECT_EQ(run("rename g title when").status, 1);  // would overwrite another key

  // -array-add and -dict-add on a key of another type change nothing.
  const std::string before = readFile(domainFile("g"));
  for (const char* arguments : {"write g title -array-add x", "write g list -dict-add k v"}) {
    SCOPED_TRACE(arguments);
    const Result refused = run(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(run("rename g title when").status, 1);
  EXPECT_EQ(readFile(domainFile("g")), before);
}

// A binary file whose containers are used many times: twenty levels of ten references each
// stand for 10^20 values in a few hundred bytes.
std::string sharedContainers() {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  const auto add = [&](std::string object) {
    offsets.push_back(out.size());
    out += object;
  };
  add("\xD1\x01\x02");  // { k = object 2 }
  add("\x51k");
  for (int level = 0; level < 20; ++level) {
    add("\xAA" + std::string(10, static_cast<char>(3 + level)));
  }
  add(std::string("\x10\x07", 2));
  const std::size_t table = out.size();
  for (const std::size_t offset : offsets) out += static_cast<char>(offset);
  out += std::string(6, '\0') + "\x01\x01";
  const auto be64 = [&](std::uint64_t value) {
    for (int i = 7; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  be64(offsets.size());
  be64(0);
  be64(table);
  return out;
}

// Writes that would leave a domain the readers refuse are refused and change nothing; so are
// domains whose expanded size or dates no reader should accept.
TEST_F(ZeltoDefaultsTest, WritesThatWouldMakeTheDomainUnreadableChangeNothing) {
  std::filesystem::create_directories(preferences());
  // At the value limit: one more key would pass it.
  PropertyList::Array filler(static_cast<std::size_t>(kMaxPropertyListValues - 1),
                             PropertyList::integer(0));
  testing::writePropertyList(domainFile("full"),
                             testing::dictionary({{"a", PropertyList::array(std::move(filler))}}));
  writeFile(domainFile("shared"), sharedContainers());
  writeFile(folder_.path() / "shared.plist", sharedContainers());
  // A date that is not a number, which must not come back as 1970.
  std::string nanDate;
  {
    std::string out = "bplist00";
    out += "\xD1\x01\x02\x51k\x33";
    out += std::string("\x7f\xf8\0\0\0\0\0\0", 8);
    out += std::string("\x08\x0b\x0d", 3) + std::string(6, '\0') + "\x01\x01";
    for (std::uint64_t value : {std::uint64_t{3}, std::uint64_t{0}, std::uint64_t{22}}) {
      for (int i = 7; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    nanDate = out;
  }
  writeFile(domainFile("nan"), nanDate);
  // 500 levels deep in XML: rewriting it must not balloon past what can be read.
  std::string deep = "<plist>";
  for (int i = 0; i < 500; ++i) deep += "<dict><key>d</key>";
  deep += "<true/>";
  for (int i = 0; i < 500; ++i) deep += "</dict>";
  writeFile(domainFile("deep"), deep + "</plist>");

  const struct {
    const char* arguments;
    const char* domain;
    const char* error;
  } kCases[] = {
      {"write full b -bool true", "full", "too many values"},
      {"read shared", "shared", "too many values"},
      {"export shared -", "shared", "too many values"},
      {"write shared b -bool true", "shared", "too many values"},
      {"read nan", "nan", "not a number"},
      {"write nan b -bool true", "nan", "not a number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const std::string before = readFile(domainFile(c.domain));
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(readFile(domainFile(c.domain)), before);
  }
  const Result imported = run("import copy '" + (folder_.path() / "shared.plist").string() + "'");
  EXPECT_EQ(imported.status, 1);
  EXPECT_FALSE(std::filesystem::exists(domainFile("copy")));

  ASSERT_EQ(run("write deep b -bool true").status, 0);
  EXPECT_LT(readFile(domainFile("deep")).size(), 64u * 1024);
  EXPECT_EQ(run("read deep b").out, "1\n");
}

// A day that does not exist is refused on every way in, never moved to another day.
// JSON from both programs escapes what ends a line for some reader (C1 controls such as U+0085,
// the line and paragraph separators) and every control character, as `status` does.
TEST_F(ZeltoDefaultsTest, JsonEscapesEveryLineBreakerAsTheWidgetHostDoes) {
  ASSERT_EQ(run("write d k 'a\u2028b\u0085c\u2029d\x1b\x07"
                "e'")
                .status,
            0);
  EXPECT_EQ(run("read --json d k").out, "\"a\\u2028b\\u0085c\\u2029d\\u001b\\u0007e\"\n");
  EXPECT_EQ(run("read --json d").out, "{\"k\":\"a\\u2028b\\u0085c\\u2029d\\u001b\\u0007e\"}\n");
}

TEST_F(ZeltoDefaultsTest, ImpossibleDatesAreRefusedOnEveryPathIn) {
  const struct {
    std::string arguments;
    std::string input;
    int status;
  } kCases[] = {
      {"write d k -date 2026-02-31", "", 2},
      {"write d k -date '2026-02-29 00:00:00 +0000'", "", 2},
      {"write d k -date 2026-02-31T00:00:00Z", "", 2},
      {"write d k -array -date 2026-04-31", "", 2},
      {"import d -", "<plist><dict><key>k</key><date>2026-02-31T00:00:00Z</date></dict></plist>",
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(c.arguments, c.input);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_FALSE(std::filesystem::exists(domainFile("d")));
  }
  ASSERT_EQ(run("write d k -date 2028-02-29").status, 0);
  EXPECT_EQ(run("read d k").out, "\"2028-02-29 00:00:00 +0000\"\n");
}

// Names with control characters or invalid UTF-8 are refused as keys are, and a listing never
// shows one: each line of `domains` is one true name.
TEST_F(ZeltoDefaultsTest, DomainNamesAreOneLineOfText) {
  const char* const kNames[] = {"a\nfake", "tab\there",    "bell\a",
                                "\x7f",    "\xC2\x85next", "\xff\xfe"};
  for (const char* name : kNames) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    const Result result = run("write '" + std::string(name) + "' k -int 1");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("is not a domain name"), std::string::npos) << result.err;
    writeFile(domainFile(name), "");
  }
  ASSERT_EQ(run("write real k -int 1").status, 0);
  EXPECT_EQ(run("domains").out, "real\n");
}

// With standard error closed, a message goes nowhere instead of into a file the tool opened.
TEST_F(ZeltoDefaultsTest, ClosedStandardErrorReceivesNoFile) {
  std::filesystem::create_directories(preferences());
  writeFile(domainFile("bad"), "not a property list");
  const auto exported = folder_.path() / "out.xml";
  const std::string kArguments[] = {"write bad k -int 1", "export bad '" + exported.string() + "'",
                                    "import bad /nonexistent"};
  for (const auto& arguments : kArguments) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(runWithInput(arguments, "/dev/null", true).status, 1);
    EXPECT_EQ(readFile(domainFile("bad")), "not a property list");
    EXPECT_FALSE(std::filesystem::exists(exported));
    for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
      EXPECT_EQ(entry.path().filename(), "bad.plist");
    }
  }
}

// A domain that holds what no property list can store (text with a NUL, from another writer)
// says which value stops a change, and a change of that value goes through.
TEST_F(ZeltoDefaultsTest, AValueThatCannotBeStoredIsNamed) {
  std::filesystem::create_directories(preferences());
  // A binary domain {"t" = "a\0b"}, as another writer may leave it.
  std::string bytes = "bplist00";
  bytes += std::string("\xD1\x01\x02", 3);  // a dictionary of one member: key 1, value 2
  bytes += std::string("\x51t", 2);
  bytes += std::string(
      "\x53"
      "a\0b",
      4);
  const std::string table = std::string("\x08\x0B\x0D", 3);
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = 3;
  trailer[31] = static_cast<char>(bytes.size());
  writeFile(domainFile("nul"), bytes + table + trailer);
  ASSERT_EQ(run("read nul t").status, 0);
  const Result refused = run("write nul other -int 1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("NUL"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("key \"t\""), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
  ASSERT_EQ(run("write nul t -string fixed").status, 0);
  EXPECT_EQ(run("write nul other -int 1").status, 0);
}

// Many writers at once, each a separate process: every write that reports success is in the
// final file.
TEST_F(ZeltoDefaultsTest, ParallelWritersLoseNoWrite) {
  constexpr int kWriters = 40;
  constexpr int kTrials = 5;
  const std::string tool = testing::binaryPath("zelto-defaults");
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    const std::string domainName = "race" + std::to_string(trial);
    std::vector<pid_t> children;
    for (int n = 0; n < kWriters; ++n) {
      const pid_t pid =
          testing::startProcess({tool, "--preferences", preferences().string(), "write", domainName,
                                 "k" + std::to_string(n), "-int", std::to_string(n)});
      ASSERT_GT(pid, 0);
      children.push_back(pid);
    }
    int succeeded = 0;
    for (const pid_t pid : children) succeeded += testing::waitForExit(pid) == 0 ? 1 : 0;
    EXPECT_EQ(succeeded, kWriters);
    const PropertyList values = domain(domainName.c_str());
    ASSERT_NE(values.dictionaryValue(), nullptr);
    EXPECT_EQ(values.dictionaryValue()->size(), static_cast<std::size_t>(kWriters));
    for (int n = 0; n < kWriters; ++n) {
      const PropertyList* stored = values.find("k" + std::to_string(n));
      ASSERT_NE(stored, nullptr) << n;
      EXPECT_EQ(*stored, PropertyList::integer(n));
    }
  }
}

// Writers through a folder whose domain is a link into another folder, and writers in that
// other folder, at once: they take the same lock, so every write that succeeds is kept.
TEST_F(ZeltoDefaultsTest, ParallelWritersThroughALinkedDomainLoseNoWrite) {
  constexpr int kWriters = 30;
  const auto linked = folder_.path() / "linked";
  std::filesystem::create_directories(preferences());
  std::filesystem::create_directories(linked);
  std::filesystem::create_symlink(domainFile("shared"), preferenceDomainPath(linked, "shared"));
  const std::string tool = testing::binaryPath("zelto-defaults");
  std::vector<pid_t> children;
  for (int n = 0; n < 2 * kWriters; ++n) {
    const std::string where = n % 2 == 0 ? preferences().string() : linked.string();
    const pid_t pid =
        testing::startProcess({tool, "--preferences", where, "--lock-wait", "120", "write",
                               "shared", "k" + std::to_string(n), "-int", std::to_string(n)});
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  int succeeded = 0;
  for (const pid_t pid : children) succeeded += testing::waitForExit(pid) == 0 ? 1 : 0;
  EXPECT_EQ(succeeded, 2 * kWriters);
  EXPECT_TRUE(std::filesystem::is_symlink(preferenceDomainPath(linked, "shared")));
  const PropertyList values = domain("shared");
  ASSERT_NE(values.dictionaryValue(), nullptr);
  EXPECT_EQ(values.dictionaryValue()->size(), static_cast<std::size_t>(2 * kWriters));
}

// A change that finds the folder locked says at once what it waits for, gives up after the
// bounded wait with "nothing was changed", and leaves only domains in the folder.
TEST_F(ZeltoDefaultsTest, AHeldLockIsWaitedForABoundedTime) {
  ASSERT_EQ(run("write d k -int 1").status, 0);
  const int held = ::open(preferences().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const struct {
    const char* arguments;
    bool waits;
  } kCases[] = {
      {"--lock-wait 0 write d k -int 2", false},
      {"--lock-wait 1 delete d k", true},
      {"--lock-wait 0 delete d", false},
      {"rename d k j --lock-wait 1", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("waiting up to") != std::string::npos, c.waits) << result.err;
    EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
  }
  ::close(held);
  EXPECT_EQ(run("read d k").out, "1\n");
  EXPECT_EQ(run("--lock-wait x write d k -int 2").status, 2);
  EXPECT_EQ(run("--lock-wait -1 write d k -int 2").status, 2);
  EXPECT_EQ(run("--lock-wait -0 write d k -int 2").status, 2);
  EXPECT_EQ(run("--lock-wait +1 write d k -int 2").status, 2);
  EXPECT_EQ(run("--lock-wait 1 --lock-wait 2 write d k -int 2").status, 2);
  // A failed delete of a missing domain makes no folder and no lock file.
  const auto elsewhere = folder_.path() / "fresh";
  EXPECT_EQ(testing::runProcess({testing::binaryPath("zelto-defaults"), "--preferences",
                                 elsewhere.string(), "delete", "nothing"})
                .status,
            1);
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
    EXPECT_EQ(entry.path().filename(), "d.plist");
  }
}

// A domain the tool could not open is never offered to --force (it may hold a good
// dictionary), and --force does not replace it either.
TEST_F(ZeltoDefaultsTest, ForceIsOfferedOnlyForAFileThatWasRead) {
  bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
  sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  sanitized = true;
#endif
#endif
  // The sanitizers' runtime needs descriptors of its own, so four leave it unable to work.
  if (sanitized) GTEST_SKIP() << "not meaningful with four descriptors under the sanitizers";
  ASSERT_EQ(run("write d k -int 1").status, 0);
  const std::string before = readFile(domainFile("d"));
  const std::string tool = testing::binaryPath("zelto-defaults");
  for (const char* force : {"", "--force "}) {
    SCOPED_TRACE(force);
    // With only four descriptors, the one after the folder's lock cannot be opened (EMFILE).
    // Descriptors the test runner passed down are closed first so that the count is exact.
    const auto errFile = folder_.path() / "stderr";
    const auto scriptFile = folder_.path() / "emfile.sh";
    writeFile(scriptFile, "exec 2>'" + errFile.string() +
                              "'\nfor f in /proc/$$/fd/*; do n=${f##*/}; "
                              "[ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done\nulimit -n 4\n"
                              "exec '" +
                              tool + "' --preferences '" + preferences().string() + "' " + force +
                              "write d k -int 2\n");
    EXPECT_EQ(testing::runProcess({"bash", scriptFile.string()}).status, 1);
    const std::string err = readFile(errFile);
    EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
    EXPECT_EQ(err.find("--force"), std::string::npos) << err;
    EXPECT_EQ(readFile(domainFile("d")), before);
  }
}

// After root changed a user's domain, the user can still change it: root left no lock file
// (nor any other file) behind that the user could not open. The user is a bare user id, run
// with setpriv, so no account is needed.
TEST_F(ZeltoDefaultsTest, RootLeavesNothingThatLocksTheUserOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting for another user needs root";
  if (!testing::onPath("setpriv")) GTEST_SKIP() << "setpriv is missing";
  constexpr uid_t kUser = 54321;
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_EQ(run("write d k -int 1").status, 0);
  for (auto path = preferences(); path != folder_.path(); path = path.parent_path()) {
    ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0);
  }
  ASSERT_EQ(::chown(domainFile("d").c_str(), kUser, kUser), 0);
  ASSERT_EQ(run("write d k -int 2").status, 0);  // as root
  const auto asUser = [&](const std::string& arguments) {
    std::vector<std::string> args{"setpriv",
                                  "--reuid",
                                  std::to_string(kUser),
                                  "--regid",
                                  std::to_string(kUser),
                                  "--clear-groups",
                                  testing::binaryPath("zelto-defaults"),
                                  "--preferences",
                                  preferences().string(),
                                  "--lock-wait",
                                  "1"};
    for (std::string& word : testing::words(arguments)) args.push_back(std::move(word));
    return testing::runProcess(args).status;
  };
  EXPECT_EQ(asUser("write d k -int 3"), 0);
  EXPECT_EQ(asUser("write d other -int 4"), 0);
  EXPECT_EQ(asUser("delete d other"), 0);
  EXPECT_EQ(run("read d k").out, "3\n");
  for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
    EXPECT_EQ(entry.path().filename(), "d.plist");
  }
}

// Root changing a user's domain leaves it the user's, and root does not follow a link that
// another user planted out of the folder, with or without --force.
TEST_F(ZeltoDefaultsTest, RootKeepsTheOwnerAndFollowsNoPlantedLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting for another user needs root";
  constexpr uid_t kUser = 54321;
  ASSERT_EQ(run("write d k -int 1").status, 0);
  ASSERT_EQ(::chown(domainFile("d").c_str(), kUser, kUser), 0);
  ASSERT_EQ(run("write d k -int 2").status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(domainFile("d").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_gid, kUser);
  EXPECT_EQ(run("read d k").out, "2\n");

  const auto secret = folder_.path() / "root-only";
  writeFile(secret, "root's own file");
  std::filesystem::create_symlink(secret, domainFile("planted"));
  ASSERT_EQ(::lchown(domainFile("planted").c_str(), kUser, kUser), 0);
  for (const char* arguments : {"write planted k -int 1", "--force write planted k -int 1",
                                "--force delete planted", "read planted"}) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("refusing to follow"), std::string::npos) << result.err;
  }
  EXPECT_EQ(readFile(secret), "root's own file");
  EXPECT_TRUE(std::filesystem::is_symlink(domainFile("planted")));
}

// SIGINT or SIGTERM in the middle of a write leaves the old or the new domain, and no
// temporary file.
TEST_F(ZeltoDefaultsTest, AnInterruptedWriteLeavesNoTemporaryFile) {
  const auto big = folder_.path() / "big";
  writeFile(big, std::string(std::size_t{24} << 20, 'x'));
  const std::string tool = testing::binaryPath("zelto-defaults");
  int interrupted = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const pid_t pid = testing::startProcess(
        {tool, "--preferences", preferences().string(), "write", "big", "k", "-data-file", big});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 10 * attempt));
    ::kill(pid, attempt % 2 == 0 ? SIGINT : SIGTERM);
    bool signaled = false;
    testing::waitForExit(pid, &signaled);
    interrupted += signaled ? 1 : 0;
    if (std::filesystem::exists(preferences())) {
      for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".big.plist.")) << name;
      }
    }
  }
  EXPECT_GT(interrupted, 0);
}

// watch prints each change as one line, as it happens.
TEST_F(ZeltoDefaultsTest, WatchPrintsEachChange) {
  ASSERT_EQ(run("write w a -int 1").status, 0);
  const auto out = folder_.path() / "watch.out";
  const std::string tool = testing::binaryPath("zelto-defaults");
  testing::RunningProcess watch(
      {tool, "--preferences", preferences().string(), "watch", "--json", "w"}, {}, out);
  // The watch starts at some point; keep changing the value until a line shows it.
  const auto waitFor = [&](const std::string& text, const std::function<void(int)>& change) {
    for (int i = 0; i < 200; ++i) {
      if (change) change(i);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      if (readFile(out).find(text) != std::string::npos) return true;
    }
    return false;
  };
  int last = 0;
  EXPECT_TRUE(waitFor("{\"key\":\"b\",\"value\":", [&](int i) {
    last = i;
    run("write w b -int " + std::to_string(i));
  }));
  ASSERT_EQ(run("delete w a").status, 0);
  EXPECT_TRUE(waitFor("{\"key\":\"a\",\"deleted\":true}\n", nullptr));
  EXPECT_EQ(watch.stop(), 0);
  // One line per change, in order, nothing else.
  const std::string lines = readFile(out);
  EXPECT_TRUE(lines.ends_with("{\"key\":\"b\",\"value\":" + std::to_string(last) +
                              "}\n{\"key\":\"a\",\"deleted\":true}\n"))
      << lines;
}

}  // namespace
}  // namespace zelto::foundation
