/*
 * Runs the built zelto-defaults tool through the shell and checks its exit status, its output and
 * the domain files it leaves. Each run writes standard input to a file, redirects standard output
 * and standard error into files in the temporary folder, and reads them back into a Result. The
 * preferences folder sits two levels down and is not created beforehand. The tests cover each
 * value type written and read back, export, import and delete, refusal of unreadable domains
 * without --force, keeping the old file when a write fails, cutting off endless input, exit status
 * 2 for bad arguments, and help text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "foundation/FoundationTestSupport.h"
#include "host/foundation/PreferenceDomain.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::writeFile;

struct Result {
  // Stays -1 when the child did not exit normally, for example when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
};

class ZeltoDefaultsTest : public ::testing::Test {
 protected:
  // Runs the built tool with --preferences pointing into the temporary folder.
  Result run(const std::string& arguments, const std::string& input = "") {
    const auto inFile = folder_.path() / "stdin";
    writeFile(inFile, input);
    return runWithInput(arguments, inFile);
  }
  Result runWithInput(const std::string& arguments, const std::filesystem::path& inFile) {
    const auto outFile = folder_.path() / "stdout";
    const auto errFile = folder_.path() / "stderr";
    // Paths are single-quoted for the shell, but the arguments are spliced in unquoted so each
    // test supplies its own quoting, as in "-string ''".
    const std::string command = std::string(ZELTO_BINARY_DIR) +
                                "/bin/zelto-defaults --preferences '" + preferences().string() +
                                "' " + arguments + " <'" + inFile.string() + "' >'" +
                                outFile.string() + "' 2>'" + errFile.string() + "'";
    const int raw = std::system(command.c_str());
    Result result;
    // std::system returns a wait status; WEXITSTATUS is meaningful only when WIFEXITED holds.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    return result;
  }
  // Two levels below the temporary folder, so the first write must create both folders, and the
  // bad-argument test can check that nothing was created.
  std::filesystem::path preferences() const { return folder_.path() / "prefs" / "nested"; }
  std::filesystem::path domainFile(const char* domain) const {
    return preferenceDomainPath(preferences(), domain);
  }
  PropertyList domain(const char* name) const {
    // This helper returns a value, so it uses EXPECT rather than ASSERT; on failure the test
    // continues with whatever values were read.
    auto contents = readPreferenceDomain(domainFile(name));
    EXPECT_EQ(contents.state, PreferenceDomainState::loaded) << contents.error;
    return contents.values;
  }

  testing::TemporaryFolder folder_;
};

TEST_F(ZeltoDefaultsTest, WritesEveryTypeAndReadsItBack) {
  writeFile(folder_.path() / "doc.json", "[{\"status\":\"reachable\"}]");
  // Hex data is case-insensitive: 5b5D stores the two bytes of "[]" and reads back as <5b5d>. The
  // -int row uses -9000000000, which needs more than 32 bits.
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
    // Every write gets "piped" on standard input; only the "-data-file -" row reads it.
    const auto written = run(std::string("write group.x ") + c.key + " " + c.arguments, "piped");
    ASSERT_EQ(written.status, 0) << written.err;
    const PropertyList values = domain("group.x");
    const PropertyList* stored = values.find(c.key);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, c.expected);
    if (c.printed) {
      // The two data-file rows have no printed form and are checked only in the stored domain.
      EXPECT_EQ(run(std::string("read group.x ") + c.key).out, c.printed);
    }
  }
  // A new domain is binary.
  EXPECT_TRUE(readFile(domainFile("group.x")).starts_with("bplist00"));
  const auto whole = run("read group.x");
  EXPECT_EQ(whole.status, 0);
  // Reading a whole domain prints each key indented four spaces as "key = value;", with strings
  // quoted.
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
  // "export b -" writes to standard output, and it matches a's export byte for byte, so equal
  // domains export identically.
  EXPECT_EQ(run("export b -").out, readFile(exported));
  // Import replaces the whole domain; a domain file in XML stays XML.
  ASSERT_EQ(run("import b -", "<plist><dict><key>only</key><true/></dict></plist>").status, 0);
  EXPECT_EQ(domain("b"), testing::dictionary({{"only", PropertyList::boolean(true)}}));
  // This domain is written as XML by the test itself, so the tool's later write must keep XML,
  // while b, created by the tool, stays binary.
  testing::writePropertyList(domainFile("xml"), testing::dictionary({}));
  ASSERT_EQ(run("write xml k -bool true").status, 0);
  EXPECT_TRUE(readFile(domainFile("xml")).starts_with("<?xml"));
  EXPECT_TRUE(readFile(domainFile("b")).starts_with("bplist00"));

  EXPECT_EQ(run("delete a count").status, 0);
  EXPECT_EQ(domain("a").find("count"), nullptr);
  // A second delete of a missing key exits 1, as does reading it.
  EXPECT_EQ(run("delete a count").status, 1);
  EXPECT_EQ(run("read a count").status, 1);
  // Deleting a whole domain removes its file; afterwards, reading, deleting or exporting it each
  // exit 1.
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
  // The message is one line: its only newline is the last character.
  EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1);
  EXPECT_EQ(readFile(domainFile("bad")), "not a property list");
  EXPECT_EQ(run("import bad -", "<plist><dict/></plist>").status, 1);
  EXPECT_EQ(run("delete bad").status, 1);
  EXPECT_EQ(run("read bad").status, 1);
  EXPECT_EQ(readFile(domainFile("bad")), "not a property list");

  ASSERT_EQ(run("--force write bad k -bool true").status, 0);
  EXPECT_EQ(domain("bad"), testing::dictionary({{"k", PropertyList::boolean(true)}}));

  // A property list whose root is an array is not a usable domain, so a plain write is refused; a
  // FIFO in place of a domain is refused too, without hanging the run.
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
  // When the domain path is a directory, the write fails even with --force, and the directory is
  // left as it was.
  EXPECT_EQ(run("--force write dir k -string new").status, 1);
  EXPECT_TRUE(std::filesystem::is_directory(domainFile("dir")));
  // A failed import of garbage and a write from a missing data file both exit 1 and leave keep's
  // bytes unchanged.
  EXPECT_EQ(run("import keep -", "garbage").status, 1);
  EXPECT_EQ(run("write keep k -data-file /nonexistent").status, 1);
  EXPECT_EQ(readFile(domainFile("keep")), before);
  // No temporary file is left; the domains' lock files stay, by design.
  for (const auto& entry : std::filesystem::directory_iterator(preferences())) {
    const std::string name = entry.path().filename().string();
    // Any hidden name other than a domain lock file would be a temporary left behind by a failed
    // write.
    EXPECT_FALSE(name.starts_with(".") && !name.ends_with(".plist.lock")) << entry.path();
  }
}

TEST_F(ZeltoDefaultsTest, EndlessStandardInputIsCutOff) {
  for (const char* arguments : {"import a -", "write a k -data-file -"}) {
    SCOPED_TRACE(arguments);
    // /dev/zero as standard input never ends, so the tool must stop at a size bound and report
    // "too large" instead of reading forever.
    const Result result = runWithInput(arguments, "/dev/zero");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("too large"), std::string::npos) << result.err;
  }
  // Neither cut-off run created domain a.
  EXPECT_FALSE(std::filesystem::exists(domainFile("a")));
}

TEST_F(ZeltoDefaultsTest, BadArgumentsExitTwo) {
  // Unknown flags or commands, wrong argument counts, unparsable or out-of-range numbers, nan,
  // odd-length or non-hex data, the unsupported -date, domain names that are dots or contain a
  // slash, and import or export without a source all count as usage errors.
  const char* kCases[] = {
      "",
      "--bogus read a",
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
  };
  for (const char* arguments : kCases) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(result.err.empty());
  }
  // No bad-argument case got as far as creating the preferences folder.
  EXPECT_FALSE(std::filesystem::exists(preferences()));
}

TEST_F(ZeltoDefaultsTest, HelpForTheToolAndEachCommand) {
  for (const char* arguments : {"--help", "read --help", "write --help", "delete --help",
                                "import --help", "export --help"}) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 0);
    // Help for the tool and for each command goes to standard output with status 0 and starts with
    // the same usage line.
    EXPECT_TRUE(result.out.starts_with("usage: zelto-defaults")) << result.out;
  }
}

}  // namespace
}  // namespace zelto::foundation
