// The real programs under bad input and under a concurrent writer: zelto-defaults refuses what
// it must with a message and an exit status, and zelto-widget always answers with a whole state.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hardening/HostileInput.h"
#include "host/foundation/JSONSerialization.h"
#include "model/SharedStateReader.h"
#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto {
namespace {

using foundation::Data;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using testing::dictionary;
using testing::runProcess;

// The group that the shipped bundle names.
constexpr const char* kGroup = "group.dev.zelto.ZeltoDPI";

// The four values a timeline entry shows. The -1 defaults mark counts that were never read, and
// the defaulted == compares all four fields, so a parsed entry can be checked against an expected
// state in one comparison.
struct Shown {
  bool isRunning = false;
  std::string strategyName;
  std::int64_t availableServices = -1;
  std::int64_t checkedServices = -1;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// The one entry of a timeline printed by zelto-widget, or nothing when it is not one.
std::optional<Shown> parseTimeline(const std::string& json) {
  // Any output that fails to parse as JSON, including empty output from a crashed run, gives
  // nullopt here rather than an error.
  const auto document = foundation::JSONSerialization::JSONObjectWithData(Data::fromString(json));
  if (!document) return std::nullopt;
  const auto entries = document->member("entries");
  // Exactly one entry is required. A timeline with none or with several counts as not a timeline,
  // so the caller's check fails instead of picking one.
  if (!entries || entries->size() != 1) return std::nullopt;
  const auto entry = entries->element(0);
  const auto running = entry->member("isRunning");
  const auto name = entry->stringValueOfMember("strategyName");
  const auto available = entry->member("availableServices");
  const auto checked = entry->member("checkedServices");
  if (!running || !name || !available || !checked) return std::nullopt;
  // A field that is present but holds the wrong kind of value, such as a string where a count
  // belongs, is refused here, so the dereferences below are only reached with values of the right
  // kind.
  if (!running->boolValue() || !available->integerValue() || !checked->integerValue()) {
    return std::nullopt;
  }
  return Shown{*running->boolValue(), std::string(*name), *available->integerValue(),
               *checked->integerValue()};
}

// Each test gets its own temporary folder with a Preferences folder in it, and every run of either
// program is pointed there with --preferences.
class Programs : public ::testing::Test {
 protected:
  // Created in the constructor so the folder exists before the first command of any test runs.
  Programs() { std::filesystem::create_directories(preferences()); }

  std::filesystem::path preferences() const { return folder_.path() / "Preferences"; }
  std::filesystem::path domainFile(const std::string& domain) const {
    return preferences() / (domain + ".plist");
  }
  // The binary and its --preferences option are put in front of the caller's arguments. `input` is
  // the file given as standard input; /dev/null makes a command that reads it see end of file at
  // once.
  testing::Result defaults(std::vector<std::string> args, const char* input = "/dev/null") const {
    args.insert(args.begin(),
                {testing::binaryPath("zelto-defaults"), "--preferences", preferences().string()});
    return runProcess(args, input);
  }
  testing::Result timeline() const {
    return runProcess({testing::binaryPath("zelto-widget"), "--bundle",
                       testing::binaryPath("ZeltoWidget.appex"), "--preferences",
                       preferences().string(), "--languages", "en", "timeline"});
  }

  testing::TemporaryFolder folder_;
};

// Six names against four commands make 24 runs. Each must exit with status 2 and say why. The tree
// compared at the end shows that no refused run created or removed a file anywhere in the folder.
TEST_F(Programs, DomainNamesThatLeaveThePreferencesFolderAreRefused) {
  const std::filesystem::path input = folder_.path() / "input.plist";
  testing::writePropertyList(input, dictionary({{"k", PropertyList::string("v")}}));
  // Taken after input.plist is written, so that file is in both snapshots and only changes made by
  // the runs show.
  const auto before = testing::listTree(folder_.path());
  const std::string kNames[] = {"../x", (folder_.path() / "absolute").string(), "a/b", ".", "..",
                                ""};
  const std::vector<std::string> kCommands[] = {
      {"write", "k", "-string", "v"}, {"import", input.string()}, {"delete"}, {"read"}};
  for (const auto& name : kNames) {
    for (const auto& command : kCommands) {
      SCOPED_TRACE(command.front() + " '" + name + "'");
      // The domain name always goes second, after the command word. For example {"import", input}
      // with "../x" becomes import ../x followed by the input path.
      std::vector<std::string> args{command.front(), name};
      args.insert(args.end(), command.begin() + 1, command.end());
      const auto result = defaults(args);
      EXPECT_EQ(result.status, 2);
      EXPECT_NE(result.err.find("is not a domain name"), std::string::npos) << result.err;
    }
  }
  EXPECT_EQ(testing::listTree(folder_.path()), before);
}

TEST_F(Programs, ImportRefusesSpecialAndHostileFilesWithAMessage) {
  const auto fifo = folder_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto deep = folder_.path() / "deep.plist";
  // "<array>" is 7 bytes and "</array>" is 8, so this body is 1,500,000 bytes nested 100,000 deep.
  testing::writeFile(deep,
                     testing::xmlDictionaryWith("k", testing::repeated("<array>", 100'000) +
                                                         testing::repeated("</array>", 100'000)));
  const auto deepBinary = folder_.path() / "deep-binary.plist";
  // Each array in the chain holds one 4-byte reference to the next, so the binary file stays small
  // while being as deep as the XML one.
  testing::writeFile(deepBinary, testing::deepBinaryStore("k", 100'000));
  const auto notADictionary = folder_.path() / "array.plist";
  testing::writePropertyList(notADictionary, PropertyList::array({}));
  const struct {
    const char* name;
    std::string path;
    const char* message;
  } kCases[] = {
      {"FIFO", fifo.string(), "is not a regular file"},
      {"directory", folder_.path().string(), "is a directory"},
      {"device", "/dev/zero", "is not a regular file"},
      {"missing", (folder_.path() / "missing.plist").string(), "cannot open"},
      {"deep XML", deep.string(), "nested"},
      {"deep binary", deepBinary.string(), "nested"},
      {"not a dictionary", notADictionary.string(), "not a dictionary"},
  };
  // Every case must exit with status 1, unlike the status 2 for bad names, and must leave no
  // domain file behind, not even a partial one.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = defaults({"import", kGroup, c.path});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(domainFile(kGroup)));
  }
}

// Standard input has no size to check ahead, so an endless one must be cut off at the cap.
TEST_F(Programs, AnEndlessStandardInputIsCutOffAtTheCap) {
  // The two ways a command reads standard input: import from "-" and a data value from -data-file
  // "-". /dev/zero never ends, so only the size cap can stop either one.
  for (const auto& args : {std::vector<std::string>{"import", kGroup, "-"},
                           std::vector<std::string>{"write", kGroup, "k", "-data-file", "-"}}) {
    SCOPED_TRACE(args.front());
    const auto result = defaults(args, "/dev/zero");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("too large"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(domainFile(kGroup)));
  }
}

TEST_F(Programs, AStoreThatIsNotAFileShowsTheDefaultsAndTheToolSaysWhy) {
  // The domain path itself is made a FIFO, so the store exists but is not a regular file.
  ASSERT_EQ(::mkfifo(domainFile(kGroup).c_str(), 0644), 0);
  const auto shown = timeline();
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Not running, the default strategy name, and zero counts: the same values the widget shows for
  // an empty store.
  EXPECT_EQ(parseTimeline(shown.out), (Shown{false, kDefaultStrategyName, 0, 0}));
  const auto read = defaults({"read", kGroup});
  EXPECT_EQ(read.status, 1);
  EXPECT_NE(read.err.find("is not a regular file"), std::string::npos) << read.err;
  const auto write = defaults({"write", kGroup, "k", "-bool", "true"});
  EXPECT_EQ(write.status, 1);
  // --force replaces only a regular file, so it is not offered for a FIFO.
  EXPECT_NE(write.err.find("is not a regular file"), std::string::npos) << write.err;
  EXPECT_EQ(write.err.find("--force"), std::string::npos) << write.err;
  // Even with --force the write fails.
  EXPECT_EQ(defaults({"--force", "write", kGroup, "k", "-bool", "true"}).status, 1);
  // The FIFO is still in place afterwards, so no command replaced it.
  EXPECT_EQ(std::filesystem::status(domainFile(kGroup)).type(), std::filesystem::file_type::fifo);
}

// zelto-defaults rewrites the domain hundreds of times while zelto-widget reads it in a loop:
// each timeline shows exactly one written state, whole, and neither program fails.
TEST_F(Programs, TimelinesDuringRepeatedImportsShowOneWholeState) {
  // Three states stored in both formats. The third name makes its file a different size. The
  // counts are what the widget is expected to derive from each diagnostics document: for example,
  // three services with two available.
  const struct {
    Shown shown;
    const char* diagnostics;
    PropertyListFormat format;
  } kStates[] = {
      {{true, "Balanced", 2, 3},
       R"([{"status":"reachable"},{"status":"partial"},{"status":"blocked"}])",
       PropertyListFormat::xml},
      {{false, "Stealth", 0, 1}, R"([{"status":"timeout"}])", PropertyListFormat::binary},
      {{true, "Очень длинное имя стратегии, чтобы файлы различались размером", 4, 4},
       R"([{"status":"reachable"},{"status":"reachable"},{"status":"partial"},{"status":"partial"}])",
       PropertyListFormat::xml},
  };
  std::vector<std::string> files;
  for (const auto& state : kStates) {
    const auto file = folder_.path() / ("state" + std::to_string(files.size()) + ".plist");
    testing::writePropertyList(
        file,
        dictionary({{kRunningKey, PropertyList::boolean(state.shown.isRunning)},
                    {kStrategyNameKey, PropertyList::string(state.shown.strategyName)},
                    {kDiagnosticsKey, PropertyList::data(Data::fromString(state.diagnostics))}}),
        state.format);
    files.push_back(file.string());
  }
  // Imported before the writer starts, so even the first read shows a written state. The empty
  // store's defaults are not in kStates and would fail the known check.
  ASSERT_EQ(defaults({"import", kGroup, files[0]}).status, 0);

  constexpr int kImports = 300;
  // $1 is the tool, $2 the folder, and $3 to $5 the three files; "sh" fills $0. Run i imports file
  // i % 3, so i = 4 uses $4, which is files[1]. The loop exits with status 1 at the first failed
  // import.
  const std::string script = "i=0; while [ $i -lt " + std::to_string(kImports) +
                             " ]; do case $((i % 3)) in 0) f=$3;; 1) f=$4;; *) f=$5;; esac; "
                             "\"$1\" --preferences \"$2\" import " +
                             kGroup + " \"$f\" || exit 1; i=$((i + 1)); done";
  const pid_t writer =
      testing::startProcess({"/bin/sh", "-c", script, "sh", testing::binaryPath("zelto-defaults"),
                             preferences().string(), files[0], files[1], files[2]});
  ASSERT_GT(writer, 0);

  int reads = 0;
  int writerStatus = -1;
  std::vector<int> seen(std::size(kStates));
  while (true) {
    int status = 0;
    // The writer is polled before the read, so the read made in the same pass that notices the
    // writer's exit still runs and is checked, and it comes after the last import.
    const pid_t done = ::waitpid(writer, &status, WNOHANG);
    const auto result = timeline();
    ++reads;
    ASSERT_EQ(result.status, 0) << result.err;
    const auto shown = parseTimeline(result.out);
    ASSERT_TRUE(shown) << result.out;
    bool known = false;
    // The states differ in every shown field, so an entry can match at most one of them.
    for (std::size_t s = 0; s < std::size(kStates); ++s) {
      if (*shown == kStates[s].shown) {
        known = true;
        ++seen[s];
      }
    }
    ASSERT_TRUE(known) << "a timeline showed a state nobody wrote: " << result.out;
    if (done == writer) {
      // A writer killed by a signal is reported as 128 plus the signal number, which can never
      // equal the 0 expected below.
      writerStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
  }
  EXPECT_EQ(writerStatus, 0) << "an import failed";
  // At least two different states must have been seen; otherwise all the reads fell between the
  // same pair of imports.
  EXPECT_GE(reads, 10);
  EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), 2)
      << "the reads did not overlap the writes";
}

// The timeline's peak resident memory, from the kernel's count for the finished child.
std::uint64_t timelinePeakBytes(const std::vector<std::string>& args, std::string* out) {
  // The child's standard output goes to an unnamed temporary file and is read back once the child
  // has been reaped.
  FILE* file = std::tmpfile();
  const pid_t pid = testing::startProcess(args, ::fileno(file));
  int status = 0;
  rusage usage{};
  // Repeats until the child is reaped. The usage that wait4 fills covers that child alone, unlike
  // getrusage on this process.
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  std::rewind(file);
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
    out->append(buffer, got);
  std::fclose(file);
  // ru_maxrss counts kilobytes here, so it is scaled to bytes the same way peakResidentBytes does.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Services are counted while the diagnostics document is read: beyond the stored bytes, a
// document of 16 million services costs little, where a tree of it took three times its size.
TEST_F(Programs, ADiagnosticsDocumentCostsAboutItsOwnSize) {
  const std::vector<std::string> args = {testing::binaryPath("zelto-widget"),
                                         "--bundle",
                                         testing::binaryPath("ZeltoWidget.appex"),
                                         "--preferences",
                                         preferences().string(),
                                         "--languages",
                                         "en",
                                         "timeline"};
  std::string out;
  // The baseline: the widget's peak with an empty store.
  const std::uint64_t empty = timelinePeakBytes(args, &out);
  // Written a piece at a time and stored by zelto-defaults, so that this process stays small:
  // a child started from it counts this process's peak as its own.
  constexpr std::size_t kServices = std::size_t{16} << 20;
  const auto documentFile = folder_.path() / "diagnostics.json";
  {
    std::ofstream file(documentFile, std::ios::binary);
    std::string piece;
    // One piece is 4096 copies of "{}," and is 12,288 bytes. Writing it 4096 times, plus "[" and
    // "{}]", makes 50,331,652 bytes holding kServices + 1 elements, which is the count expected
    // below.
    for (std::size_t i = 0; i < 4096; ++i) piece += "{},";
    file << '[';
    for (std::size_t i = 0; i < kServices / 4096; ++i) file << piece;
    file << "{}]";
  }
  ASSERT_EQ(defaults({"write", kGroup, "ZeltoDPI.lastDiagnostics.v1", "-data-file",
                      documentFile.string()})
                .status,
            0);
  const std::uint64_t size = std::filesystem::file_size(documentFile);
  out.clear();
  const std::uint64_t peak = timelinePeakBytes(args, &out);
  const auto shown = parseTimeline(out);
  ASSERT_TRUE(shown) << out;
  EXPECT_EQ(shown->checkedServices, static_cast<std::int64_t>(kServices + 1));
  // The stored bytes are read once; a little more is allowed for the allocator's rounding.
  EXPECT_LT(peak, empty + size + size / 4) << "peak " << peak << " for a document of " << size;
}

// Standard output on /dev/full takes every write into its buffer and fails when it is flushed
// or passes the buffer's size; neither may end in an exit status of 0.
TEST_F(Programs, OutputThatCannotBeWrittenIsAFailure) {
  const std::string widget = testing::binaryPath("zelto-widget");
  const std::string bundle = testing::binaryPath("ZeltoWidget.appex");
  const std::string defaultsTool = testing::binaryPath("zelto-defaults");
  const std::string store = preferences().string();
  ASSERT_EQ(defaults({"write", kGroup, "activeStrategyName", "-string", "Balanced"}).status, 0);
  // Every widget command that prints, including help output and a render sent to "-" for standard
  // output.
  const std::vector<std::string> widgetCommands[] = {
      {"timeline"},          {"placeholder"}, {"snapshot"},
      {"describe"},          {"tree"},        {"layout"},
      {"tap", "20", "20"},   {"--help"},      {"timeline", "--help"},
      {"render", "-o", "-"},
  };
  std::vector<std::vector<std::string>> cases;
  for (const auto& command : widgetCommands) {
    std::vector<std::string> args = {widget, "--bundle",    bundle, "--preferences",
                                     store,  "--languages", "en"};
    args.insert(args.end(), command.begin(), command.end());
    cases.push_back(std::move(args));
  }
  cases.push_back({defaultsTool, "--preferences", store, "read", kGroup});
  cases.push_back({defaultsTool, "--preferences", store, "read", kGroup, "activeStrategyName"});
  cases.push_back({defaultsTool, "--help"});
  for (const auto& args : cases) {
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    // The same command with a working output succeeds, so the failure below is the output's.
    ASSERT_EQ(runProcess(args).status, 0);
    // Writes to /dev/full fail with "no space left on device", so whatever the program prints
    // cannot reach its output.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    FILE* err = std::tmpfile();
    // The third argument gives standard error its own temporary file, so the message can be read
    // after the program exits.
    const pid_t pid = testing::startProcess(args, full, ::fileno(err));
    ::close(full);
    // A start that failed gives -1, so the status check fails without waiting on a process that
    // does not exist.
    const int status = pid > 0 ? testing::waitForExit(pid) : -1;
    std::rewind(err);
    std::string message;
    char buffer[512];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, err)) {
      message.append(buffer, got);
    }
    std::fclose(err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find(": cannot write to standard output"), std::string::npos) << message;
    // Exactly one newline means the failure is reported once, on a single line, with nothing else
    // written to standard error.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }
}

}  // namespace
}  // namespace zelto
