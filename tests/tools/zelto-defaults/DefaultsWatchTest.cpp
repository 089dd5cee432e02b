// `zelto-defaults watch` as a person runs it: a process that prints each change of a domain.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

const std::string kTool = std::string(ZELTO_BINARY_DIR) + "/bin/zelto-defaults";

// A running `zelto-defaults ARGS...` with both outputs going to files.
class Tool : public testing::RunningProcess {
 public:
  Tool(std::vector<std::string> args, const std::filesystem::path& out,
       const std::filesystem::path& err)
      : RunningProcess(withTool(std::move(args)), err, out) {}

 private:
  static std::vector<std::string> withTool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    return args;
  }
};

class DefaultsWatch : public ::testing::Test {
 protected:
  std::filesystem::path preferences() const { return folder_.path() / "Preferences"; }
  std::filesystem::path scratch(const char* name) const { return folder_.path() / name; }
  // Writes through the tool, as the app would.
  void write(const std::string& arguments) {
    std::vector<std::string> args{kTool, "--preferences", preferences().string(), "write"};
    for (std::string& word : testing::words(arguments)) args.push_back(std::move(word));
    const testing::Result result = testing::runProcess(args);
    ASSERT_EQ(result.status, 0) << arguments << ": " << result.err;
  }
  // Starts watching `domain` and waits until the watch is known to be set up: it has printed a
  // change of the key "ready".
  std::unique_ptr<Tool> watch(const std::string& domain) {
    auto tool = std::make_unique<Tool>(
        std::vector<std::string>{"--preferences", preferences().string(), "watch", domain},
        scratch("out"), scratch("err"));
    for (int i = 0; i < 200; ++i) {
      write(domain + " ready -int " + std::to_string(i));
      if (waitForOutput("ready = ", std::chrono::milliseconds(50))) break;
    }
    std::filesystem::remove(scratch("out.seen"));
    return tool;
  }
  // True once the output holds `text` after the last line seen by this call's predecessor.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
      if (readFile(scratch("out")).find(text, seen_) != std::string::npos) {
        seen_ = readFile(scratch("out")).size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  TemporaryFolder folder_;
  std::size_t seen_ = 0;
};

TEST_F(DefaultsWatch, FollowsThePathNotAFolderThatWasRenamed) {
  const auto tool = watch("d");
  std::filesystem::rename(preferences(), scratch("Renamed"));
  EXPECT_TRUE(waitForOutput("ready deleted", std::chrono::seconds(5)))
      << "the domain is no longer at the path: " << readFile(scratch("out"));
  ASSERT_EQ(testing::runProcess({kTool, "--preferences", scratch("Renamed").string(), "write", "d",
                                 "old", "-int", "1"})
                .status,
            0);
  write("d new -int 2");
  EXPECT_TRUE(waitForOutput("new = 2", std::chrono::seconds(5))) << readFile(scratch("out"));
  EXPECT_EQ(tool->stop(), 0);
  EXPECT_EQ(readFile(scratch("out")).find("old"), std::string::npos) << readFile(scratch("out"));
}

TEST_F(DefaultsWatch, APreferencesPathThatIsAFileIsAnError) {
  writeFile(scratch("file"), "not a folder");
  Tool tool({"--preferences", scratch("file").string(), "watch", "d"}, scratch("out"),
            scratch("err"));
  EXPECT_EQ(tool.waitForExit(), 1);
  EXPECT_EQ(readFile(scratch("err")),
            "zelto-defaults: " + scratch("file").string() + ": Not a directory\n");
}

TEST_F(DefaultsWatch, PrintsEachChangeOnce) {
  // A value that is not equal to itself by the number's own rules (NaN) is still no change.
  writeFile(preferences() / "d.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>x</key><real>nan</real></dict></plist>\n");
  const auto tool = watch("d");
  const std::size_t start = readFile(scratch("out")).size();
  write("d y -int 1");
  ASSERT_TRUE(waitForOutput("y = 1", std::chrono::seconds(5)));
  write("d y -int 2");
  write("d y -int 2");  // the same again changes nothing
  write("d z -int 3");
  ASSERT_TRUE(waitForOutput("z = 3", std::chrono::seconds(5)));
  EXPECT_EQ(tool->stop(), 0);
  EXPECT_EQ(readFile(scratch("out")).substr(start), "y = 1\ny = 2\nz = 3\n");
}

TEST_F(DefaultsWatch, AChangeLostToAFullNotificationQueueIsStillPrinted) {
  long long queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  if (queue > 1'000'000) GTEST_SKIP() << "the notification queue is too long to fill";
  const auto tool = watch("d");
  // Held still while the queue fills, so that the change's own event is lost.
  ::kill(tool->pid(), SIGSTOP);
  for (long long i = 0; i <= queue + 16; ++i) {
    const auto file = preferences() / (i % 2 ? "a.plist" : "b.plist");
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  write("d lost -int 1");
  ::kill(tool->pid(), SIGCONT);
  EXPECT_TRUE(waitForOutput("lost = 1", std::chrono::seconds(5))) << readFile(scratch("out"));
}

// A reader that quits (`watch d | head -1`) ends the watch at once, or at its next line if that
// comes first, with a message and status 1 as `zelto-widget run` ends, not by the signal.
TEST_F(DefaultsWatch, AReaderThatWentAwayEndsItWithOneLine) {
  for (const bool changeAfter : {false, true}) {
    SCOPED_TRACE(changeAfter ? "a change follows" : "no change follows");
    testing::RunningProcess tool({kTool, "--preferences", preferences().string(), "watch", "d"},
                                 scratch("err"));
    std::optional<std::string> line;
    for (int i = 0; i < 200 && !line; ++i) {
      write("d ready -int " + std::to_string(i));
      line = tool.readLine(std::chrono::seconds(1));
    }
    ASSERT_TRUE(line) << "the watch printed nothing";
    tool.closeOutput();
    if (changeAfter) write("d gone -int 1");
    EXPECT_EQ(tool.waitForExit(), 1);
    EXPECT_EQ(readFile(scratch("err")),
              "zelto-defaults: cannot write to standard output: Broken pipe\n");
  }
}

TEST_F(DefaultsWatch, EndsCleanlyOnEachStopSignal) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto tool = watch("d");
    EXPECT_EQ(tool->stop(signal), 0);
  }
}

}  // namespace
}  // namespace zelto::foundation
