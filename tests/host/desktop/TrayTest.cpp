// The tray icon and the notifications against a private session bus, where the test plays the
// tray's watcher and the notification server; and the words and glyph they are made of.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ZeltoStatusWidget.h"
#include "host/desktop/TrayHost.h"
#include "support/StoreFixture.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {
namespace {

using testing::PlistValue;

// Type-erased entry for the tray: date, described fields, a view closure over its own copy of the
// entry, and the entry's status description as a fourth member.
widgetkit::AnyEntry anyEntry(const ZeltoWidgetEntry& entry) {
  return {entry.date, widgetkit::EntryDescription<ZeltoWidgetEntry>::fields(entry),
          [entry] { return ui::View(ZeltoWidgetView{entry}.body()); },
          widgetkit::EntryDescription<ZeltoWidgetEntry>::status(entry)};
}

// A failure is recorded but does not stop the test, since EXPECT is non-fatal, so callers still
// check the result for null.
std::unique_ptr<widgetkit::WidgetRenderer> makeRenderer() {
  std::string error;
  auto renderer = widgetkit::WidgetRenderer::create(&error);
  EXPECT_NE(renderer, nullptr) << error;
  return renderer;
}

// --- words, glyph and policy ---

TEST(TrayStatus, TakesTheCardsWordsInItsLanguage) {
  // Each row gives the store's inputs (language, running flag, strategy, counts) and the tray
  // fields expected from them.
  const struct {
    const char* language;
    bool running;
    const char* strategy;
    std::int64_t available, checked;
    desktop::RunState state;
    const char* shownStrategy;
    const char* status;
    const char* services;
    const char* action;
    const char* summary;
  } kCases[] = {
      {"en-US", true, "Balanced", 2, 3, desktop::RunState::running, "Balanced", "Connected",
       "2/3 services available", "Disconnect", "Connected · Balanced · 2/3 services available"},
      {"ru-RU", false, "Быстрая", 0, 0, desktop::RunState::stopped, "Быстрая", "Отключено", "",
       "Подключить", "Отключено · Быстрая"},
      {"en", true, "Fast\nlane", 0, 0, desktop::RunState::running, "Fast lane", "Connected", "",
       "Disconnect", "Connected · Fast lane"},
  };
  testing::StoreFixture store;
  const auto renderer = makeRenderer();
  ASSERT_NE(renderer, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.language);
    store.setLanguages({c.language});
    const auto entry =
        anyEntry({foundation::Date(), c.running, c.strategy, c.available, c.checked});
    // The renderer first turns the entry into its localized words; trayStatus builds the tray
    // fields from the entry and those words.
    const desktop::TrayStatus status = desktop::trayStatus(entry, renderer->words(entry));
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.title, "ZeltoDPI");
    // The line break in the third case's strategy name comes out as a space in the headline.
    EXPECT_EQ(status.headline, (std::vector<std::string>{c.status, c.shownStrategy}));
    EXPECT_EQ(status.details,
              c.services[0] ? std::vector<std::string>{c.services} : std::vector<std::string>{});
    EXPECT_EQ(status.action, c.action);
    EXPECT_EQ(status.summary, c.summary);
    EXPECT_EQ(status.url, "zeltodpi://toggle");
  }
}

TEST(NotificationPolicy, AnnouncesOnlyChangesPeopleCareAbout) {
  using desktop::RunState;
  // Builds a status with only the state and the two headline words filled in, which is all the
  // policy is given here.
  const auto status = [](RunState state, const char* strategy) {
    desktop::TrayStatus s;
    s.state = state;
    s.headline = {state == RunState::running ? "Connected" : "Disconnected", strategy};
    return s;
  };
  const struct {
    const char* what;
    desktop::TrayStatus status;
    const char* announced;  // null: nothing
  } kSteps[] = {
      {"start", status(RunState::stopped, "Balanced"), nullptr},
      {"same again", status(RunState::stopped, "Balanced"), nullptr},
      {"new strategy while stopped", status(RunState::stopped, "Fast"), nullptr},
      {"started", status(RunState::running, "Fast"), "Connected · Fast"},
      {"same again", status(RunState::running, "Fast"), nullptr},
      {"new strategy while running", status(RunState::running, "Balanced"), "Connected · Balanced"},
      {"unknown", status(RunState::unknown, "Balanced"), nullptr},
      {"known again", status(RunState::running, "Balanced"), nullptr},
      {"stopped", status(RunState::stopped, "Balanced"), "Disconnected"},
  };
  // One policy object walks every step in order, since each answer depends on the status it saw
  // last.
  desktop::NotificationPolicy policy;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    // The trace goes stopped to running (announced), strategy change while running (announced),
    // through unknown and back to running with the same strategy (silent), then stopped, whose
    // summary has no strategy.
    const auto text = policy.next(step.status);
    if (step.announced == nullptr) {
      EXPECT_FALSE(text) << text->summary;
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->summary, step.announced);
      // The announcement also carries the state it reports.
      EXPECT_EQ(text->state, step.status.state);
    }
  }
}

TEST(StateGlyph, ShowsTheStateAtEverySizeOnLightAndDarkPanels) {
  const auto renderer = makeRenderer();
  ASSERT_NE(renderer, nullptr);
  // Luminance of a pixel over a panel of the given grey.
  const auto over = [](const std::uint8_t* p, double panel) {
    const double alpha = p[3] / 255.0;
    const double luma = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
    return luma * alpha + panel * (1 - alpha);
  };
  // Each side offered as a tray icon size is checked on its own.
  for (int side : desktop::kTrayIconSides) {
    SCOPED_TRACE(side);
    std::string error;
    // Both calls share error, so it holds the reason of whichever glyph failed.
    const auto running = desktop::stateGlyph(*renderer, desktop::RunState::running, side, &error);
    const auto stopped = desktop::stateGlyph(*renderer, desktop::RunState::stopped, side, &error);
    ASSERT_TRUE(running && stopped) << error;
    // &*running takes the address of the image inside each result, so both glyphs go through the
    // same checks.
    for (const auto* glyph : {&*running, &*stopped}) {
      EXPECT_EQ(glyph->width, side);
      EXPECT_EQ(glyph->height, side);
      EXPECT_EQ(glyph->pixel(0, 0)[3], 0) << "the corners are transparent";
      // Its outer part (ring and disc) stands out from a light panel and from a dark one.
      for (double panel : {0.94, 0.12}) {
        // Largest luma difference from the panel along the centre column's top quarter, where the
        // ring and disc lie; 0.94 is the light panel and 0.12 the dark one.
        double contrast = 0;
        for (int y = 0; y < side / 4; ++y) {
          contrast = std::max(contrast, std::abs(over(glyph->pixel(side / 2, y), panel) - panel));
        }
        EXPECT_GT(contrast, 0.3) << "on a panel of " << panel;
      }
    }
    // Running is a green disc, stopped a dark one: told apart by colour and by brightness.
    const auto mean = [&](const render::RgbaImage& glyph, int channel) {
      double sum = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const std::uint8_t* p = glyph.pixel(x, y);
          sum += channel < 0 ? over(p, 0.5) : p[channel] * p[3] / 255.0 / 255.0;
        }
      }
      return sum / (side * side);
    };
    // Running must have on average 0.2 more green than red, and be brighter than stopped by 0.1
    // over mid-grey.
    EXPECT_GT(mean(*running, 1), mean(*running, 0) + 0.2);
    EXPECT_GT(mean(*running, -1), mean(*stopped, -1) + 0.1);
  }
}

// --- a private session bus ---

// Runs main-context iterations until `done` or until `seconds` of real time passed.
bool spinUntil(const std::function<bool()>& done, double seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // A 20 ms timer that does nothing wakes the blocking iteration, so it cannot sleep past the
  // deadline when no other source fires.
  guint timer = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  // Removed so it does not keep waking later loops.
  g_source_remove(timer);
  // Checked once more so a condition met on the last iteration still counts.
  return done();
}

// Handles what is queued now without waiting for anything new.
void drain() {
  // A non-blocking iteration returns false once nothing was dispatched.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Lets Variant own one reference and drop it with g_variant_unref when it goes out of scope.
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, GVariantDeleter>;

// Starts a private dbus-daemon for one fixture and stops it in the destructor; running() is false
// when the daemon could not be spawned or printed no address.
class Bus {
 public:
  Bus() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                     nullptr};
    gint out = -1;
    // The bus ends with the test, however the test ends.
    const auto endWithParent = [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); };
    // Searches PATH for the daemon, drops its stderr and keeps the child unreaped so the
    // destructor can wait for it; out receives its stdout.
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                     G_SPAWN_DO_NOT_REAP_CHILD),
            endWithParent, nullptr, &pid_, nullptr, &out, nullptr, nullptr)) {
      // Spawn failed: address_ stays empty, so running() is false and the fixture skips.
      return;
    }
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline, which ends the address printed by
    // --print-address=1; a read interrupted by a signal is retried.
    for (;;) {
      const ssize_t got = ::read(out, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      // End of stream or an error also ends the line, leaving a partial or empty address.
      if (got != 1 || c == '\n') break;
      line += c;
    }
    ::close(out);
    address_ = line;
  }
  ~Bus() {
    // Only a spawned daemon is killed and waited for, so no zombie is left behind.
    if (pid_ != 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
  }
  bool running() const { return !address_.empty(); }
  // A new connection of its own, as another process would have.
  GDBusConnection* connect() const {
    GError* error = nullptr;
    // Authenticates as a client and says hello to the bus, so the connection gets its own unique
    // name and can own names like a separate process.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // A failure is recorded, but the null connection is still returned.
    EXPECT_NE(connection, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    return connection;
  }

 private:
  GPid pid_ = 0;
  std::string address_;
};

// A method call on the bus, its reply awaited by spinning the main context (the tray answers on
// this thread). Nothing when it failed; the error's name then in *errorName.
Variant call(GDBusConnection* connection, const std::string& name, const char* path,
             const char* interface, const char* method, GVariant* parameters,
             std::string* errorName = nullptr) {
  // Filled by the callback below and read here once done is set.
  struct Result {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } result;
  g_dbus_connection_call(
      connection, name.c_str(), path, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async, &error);
        if (error != nullptr) {
          // Prefers the remote D-Bus error name, such as org.freedesktop.DBus.Error.InvalidArgs,
          // over the local message.
          gchar* remote = g_dbus_error_get_remote_error(error);
          r->error = remote ? remote : error->message;
          g_free(remote);
          g_error_free(error);
        }
        r->done = true;
      },
      &result);
  // The callback runs on this thread's default context, so spinning it is what lets the reply
  // arrive.
  spinUntil([&] { return result.done; });
  if (errorName) *errorName = result.error;
  // Takes over the reference the finish call returned; empty when the call failed.
  return Variant(result.reply);
}

// Reads one property through org.freedesktop.DBus.Properties.Get and unwraps the (v) reply to the
// inner value; empty when the call failed.
Variant property(GDBusConnection* connection, const std::string& name, const char* path,
                 const char* interface, const char* property) {
  Variant reply = call(connection, name, path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface, property));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // The v format hands back a new reference to the boxed value, which the returned Variant owns;
  // the reply tuple goes with reply.
  g_variant_get(reply.get(), "(v)", &value);
  return Variant(value);
}

// Owns a well-known name on a connection of its own and serves one object there.
class FakeService {
 public:
  using Handler = std::function<GVariant*(GVariant* parameters)>;
  // Serves only the first interface of the XML; the object is registered before the name is
  // requested, and construction spins until the bus grants the name, so callers can talk to it at
  // once.
  FakeService(const Bus& bus, const char* name, const char* path, const char* xml, Handler handler)
      : connection_(bus.connect()), handler_(std::move(handler)) {
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Only method calls are handled; property get and set are left null.
    static const GDBusInterfaceVTable kVTable = {onCall, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(connection_, path, node_->interfaces[0], &kVTable,
                                                this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          // Set when the bus grants the name; the constructor's spin waits for it.
          static_cast<FakeService*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    spinUntil([this] { return owned_; });
  }
  // The name is released, the object unregistered, and closing the connection makes the bus drop
  // everything it owned at once.
  ~FakeService() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
  }
  GDBusConnection* connection() const { return connection_; }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // The handler's return value becomes the reply; nullptr replies with no values.
    g_dbus_method_invocation_return_value(invocation,
                                          static_cast<FakeService*>(self)->handler_(parameters));
  }

  GDBusConnection* connection_;
  Handler handler_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

// Plays org.kde.StatusNotifierWatcher and records each item name passed to
// RegisterStatusNotifierItem, in arrival order.
class FakeWatcher {
 public:
  explicit FakeWatcher(const Bus& bus)
      : service_(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", R"(<node>
          <interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
          </interface></node>)",
                 [this](GVariant* parameters) -> GVariant* {
                   const char* item = nullptr;
                   // &s borrows the string from parameters, so it is copied into registered before
                   // the handler returns.
                   g_variant_get(parameters, "(&s)", &item);
                   registered.emplace_back(item);
                   return nullptr;
                 }) {}
  // Declared before service_, so it is constructed before the service starts spinning the loop and
  // can take calls.
  std::vector<std::string> registered;

 private:
  FakeService service_;
};

// Plays org.freedesktop.Notifications with only Notify, recording each call and answering with ids
// 101, 102 and so on in arrival order.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(const Bus& bus)
      : service_(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", R"(<node>
          <interface name="org.freedesktop.Notifications">
            <method name="Notify">
              <arg type="s" direction="in"/><arg type="u" direction="in"/>
              <arg type="s" direction="in"/><arg type="s" direction="in"/>
              <arg type="s" direction="in"/><arg type="as" direction="in"/>
              <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
              <arg type="u" direction="out"/>
            </method>
          </interface></node>)",
                 [this](GVariant* parameters) { return handle(parameters); }) {}

  // What the tests check of a Notify call: app name, the id to replace, summary, and the size of
  // the image-data hint when there is one.
  struct Received {
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string summary;
    int imageWidth = 0;
    int imageHeight = 0;
  };
  // Declared before service_ for the same reason as FakeWatcher::registered.
  std::vector<Received> received;

 private:
  GVariant* handle(GVariant* parameters) {
    Received r;
    const char* app = nullptr;
    const char* summary = nullptr;
    GVariant* hints = nullptr;
    // Arguments follow the Notify signature: app name, replaces id, icon, summary, body, actions,
    // hints, timeout; nullptr skips those not kept, and @a{sv} gives a new reference to the hints.
    g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", &app, &r.replacesId, nullptr, &summary,
                  nullptr, nullptr, &hints, nullptr);
    // The &s strings borrow from parameters and are copied into r before parameters is released.
    r.appName = app;
    r.summary = summary;
    if (GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr)) {
      // image-data holds width, height, rowstride, has-alpha, bits per sample, channels and the
      // bytes; only the first two are kept.
      g_variant_get(image, "(iiibii@ay)", &r.imageWidth, &r.imageHeight, nullptr, nullptr, nullptr,
                    nullptr, nullptr);
      g_variant_unref(image);
    }
    // hints was taken with @, a new reference, so it is released here.
    g_variant_unref(hints);
    received.push_back(r);
    // The first notification gets id 101, the second 102, which the replace-id expectations count
    // on.
    return g_variant_new("(u)", static_cast<std::uint32_t>(100 + received.size()));
  }
  FakeService service_;
};

// A scratch store, a private bus, the tray on a connection of its own, and a handler for the
// link's scheme in a scratch XDG data folder.
class TrayOnBus : public ::testing::Test {
 protected:
  // Prepares the handler, store, renderer and two connections but starts no tray; each test
  // decides when to start it and which fake services exist first.
  void SetUp() override {
    if (!bus_.running()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup.sh)";
    // GIO reads the XDG folders once per process, so every test of a process shares them.
    const auto root = xdgRoot();
    opened_ = root / "opened";
    std::filesystem::remove(opened_);
    // The handler and the XDG variables are made once per process; later tests only clear the
    // opened log.
    if (!std::filesystem::exists(root / "handler")) {
      const auto data = root / "data";
      // The script appends its first argument, the opened link, as one line to opened_.
      testing::writeFile(root / "handler", "#!/bin/sh\necho \"$1\" >>'" + opened_.string() + "'\n");
      // owner_all makes the script executable, which its Exec line needs.
      std::filesystem::permissions(root / "handler", std::filesystem::perms::owner_all);
      testing::writeFile(data / "applications/zelto-test-handler.desktop",
                         "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" +
                             (root / "handler").string() +
                             " %u\nMimeType=x-scheme-handler/zeltodpi;\nNoDisplay=true\n");
      testing::writeFile(root / "config/mimeapps.list",
                         "[Default Applications]\n"
                         "x-scheme-handler/zeltodpi=zelto-test-handler.desktop\n");
      g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
      g_setenv("XDG_CONFIG_HOME", (root / "config").c_str(), TRUE);
      // Points system data folders at one that does not exist, so no installed handler can win
      // over the scratch one.
      g_setenv("XDG_DATA_DIRS", (root / "none").c_str(), TRUE);
    }
    // Every test starts stopped with Balanced, which the tooltip and menu expectations assume.
    writeStore(false, "Balanced");
    renderer_ = makeRenderer();
    // The tray and the listener each get their own connection, so the listener's calls are real
    // bus traffic to another unique name.
    trayConnection_ = bus_.connect();
    listener_ = bus_.connect();
    // Matches every signal from any sender; the callback keeps the names of those from the item
    // and menu paths, in arrival order.
    subscription_ = g_dbus_connection_signal_subscribe(
        listener_, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* signal,
           GVariant*, gpointer self) {
          auto* test = static_cast<TrayOnBus*>(self);
          if (g_str_has_prefix(path, "/StatusNotifierItem") || g_str_has_prefix(path, "/MenuBar")) {
            test->signals_.emplace_back(signal);
          }
        },
        this, nullptr);
  }

  static std::filesystem::path xdgRoot() {
    // Named by process id, so separate test processes never share a folder.
    return std::filesystem::temp_directory_path() /
           ("zelto-tray-test-" + std::to_string(::getpid()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // Errors are ignored: a folder that was never made is not a failure.
    std::filesystem::remove_all(xdgRoot(), ignored);
  }

  void TearDown() override {
    // The tray goes first and its pending messages are handled before the connections it used are
    // released.
    tray_.reset();
    drain();
    if (listener_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(listener_, subscription_);
      g_object_unref(listener_);
    }
    if (trayConnection_ != nullptr) g_object_unref(trayConnection_);
  }

  // The two store keys the tray's state comes from in these tests.
  void writeStore(bool running, const char* strategy) {
    store_.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(running)},
                       {"activeStrategyName", PlistValue::string(strategy)}});
  }

  void startTray(bool notify = false) {
    desktop::TrayOptions options;
    options.notify = notify;
    const auto shown = store_.preferences().parent_path() / "shown";
    // Show card runs a shell that appends shown to a file beside the store, which a test counts.
    options.showCommand = {"/bin/sh", "-c", "echo shown >>'" + shown.string() + "'"};
    std::string error;
    tray_ = desktop::TrayHost::create(
        trayConnection_, widget_, *renderer_, options, [this] { ++quits_; }, err_, &error);
    ASSERT_NE(tray_, nullptr) << error;
  }

  // Writes the store and waits for the loop to have refreshed from it.
  void change(bool running, const char* strategy) {
    // Counts refreshes rather than sleeping: the loop noticing the write is what ends the wait.
    const auto before = tray_->loop().refreshes();
    // Cleared first, so signals_ holds only what this change caused.
    signals_.clear();
    writeStore(running, strategy);
    ASSERT_TRUE(spinUntil([&] { return tray_->loop().refreshes() > before; }));
    // A round trip to the item: whatever it sent before its answer has arrived by then.
    property(listener_, busName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Id");
  }

  const std::string& busName() const { return tray_->item().busName(); }

  std::vector<std::string> lines(const std::filesystem::path& path) const {
    // A missing file reads as no lines, so a wait on the size simply keeps polling.
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testing::StoreFixture store_;
  Bus bus_;
  std::unique_ptr<widgetkit::WidgetRenderer> renderer_;
  // The widget configuration the tray shows, taken from the app's widget body.
  widgetkit::WidgetConfiguration widget_ = ZeltoStatusWidget{}.body();
  GDBusConnection* trayConnection_ = nullptr;
  GDBusConnection* listener_ = nullptr;
  guint subscription_ = 0;
  std::vector<std::string> signals_;
  std::ostringstream err_;
  // Reset in TearDown before the connections it was given are released.
  std::unique_ptr<desktop::TrayHost> tray_;
  std::filesystem::path opened_;
  int quits_ = 0;
};

TEST_F(TrayOnBus, RegistersAndServesEveryProperty) {
  FakeWatcher watcher(bus_);
  startTray();
  // The item registers with the watcher on its own; err_ is printed if it never does.
  ASSERT_TRUE(spinUntil([&] { return !watcher.registered.empty(); })) << err_.str();
  EXPECT_EQ(watcher.registered, std::vector<std::string>{busName()});
  // The item's bus name is the StatusNotifierItem prefix, this process id and a number.
  EXPECT_TRUE(std::regex_match(busName(), std::regex("org\\.kde\\.StatusNotifierItem-" +
                                                     std::to_string(::getpid()) + "-[0-9]+")))
      << busName();

  const auto text = [&](const char* name) {
    Variant value =
        property(listener_, busName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
    // A missing property prints as (none), so the comparison names it; the caller frees either
    // string.
    return value ? g_variant_print(value.get(), FALSE) : g_strdup("(none)");
  };
  const struct {
    const char* property;
    const char* value;
  } kProperties[] = {
      {"Id", "'zeltodpi'"},
      {"Title", "'ZeltoDPI'"},
      {"Category", "'ApplicationStatus'"},
      {"Status", "'Active'"},
      {"ToolTip", "('', [], 'Disconnected', 'Balanced')"},
      {"Menu", "'/MenuBar'"},
      {"ItemIsMenu", "false"},
      {"IconName", "''"},
  };
  // ToolTip is icon name, icon pixmaps, title and text; in the start state, stopped with Balanced,
  // those are Disconnected and Balanced.
  for (const auto& p : kProperties) {
    SCOPED_TRACE(p.property);
    gchar* printed = text(p.property);
    EXPECT_STREQ(printed, p.value);
    g_free(printed);
  }

  Variant pixmaps = property(listener_, busName(), "/StatusNotifierItem",
                             "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_TRUE(pixmaps);
  // One pixmap per tray icon side, in the order of kTrayIconSides.
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), std::size(desktop::kTrayIconSides));
  for (std::size_t i = 0; i < std::size(desktop::kTrayIconSides); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, desktop::kTrayIconSides[i]);
    EXPECT_EQ(height, desktop::kTrayIconSides[i]);
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(width * height * 4));
    // ARGB: the corner is transparent, the middle opaque.
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_data(bytes));
    EXPECT_EQ(argb[0], 0);
    // In ARGB the first byte of a pixel is alpha; the centre pixel starts at (row * width +
    // column) * 4, so a side of 16 would give (8 * 16 + 8) * 4 = 544.
    EXPECT_EQ(argb[((height / 2) * width + width / 2) * 4], 255);
    g_variant_unref(bytes);
  }
  EXPECT_EQ(err_.str(), "");
}

TEST_F(TrayOnBus, SignalsOnlyWhatAStoreChangeChanged) {
  FakeWatcher watcher(bus_);
  startTray();
  ASSERT_TRUE(spinUntil([&] { return !watcher.registered.empty(); }));
  const struct {
    const char* what;
    bool running;
    const char* strategy;
    std::vector<std::string> signals;
  } kSteps[] = {
      {"started", true, "Balanced", {"NewIcon", "NewToolTip", "LayoutUpdated"}},
      {"written again unchanged", true, "Balanced", {}},
      {"new strategy", true, "Fast", {"NewToolTip", "LayoutUpdated"}},
      {"stopped", false, "Fast", {"NewIcon", "NewToolTip", "LayoutUpdated"}},
  };
  // Only a run-state change sends NewIcon; a strategy change still sends NewToolTip and
  // LayoutUpdated, and an unchanged write sends nothing.
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    change(step.running, step.strategy);
    EXPECT_EQ(signals_, step.signals);
  }
  gchar* tooltip = g_variant_print(
      property(listener_, busName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip")
          .get(),
      FALSE);
  // The last step left it stopped with Fast, and the tooltip follows.
  EXPECT_STREQ(tooltip, "('', [], 'Disconnected', 'Fast')");
  g_free(tooltip);
}

TEST_F(TrayOnBus, RegistersAgainWhenTheWatcherRestarts) {
  startTray();
  // Lets the tray send whatever it can while no watcher exists yet.
  drain();
  // No watcher yet: the item waits for one.
  auto watcher = std::make_unique<FakeWatcher>(bus_);
  ASSERT_TRUE(spinUntil([&] { return watcher->registered.size() == 1; }));
  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(restart);
    // Destroying the watcher releases its name; the new one must get a registration from the tray
    // again.
    watcher.reset();
    watcher = std::make_unique<FakeWatcher>(bus_);
    ASSERT_TRUE(spinUntil([&] { return watcher->registered.size() == 1; }));
    EXPECT_EQ(watcher->registered.front(), busName());
  }
  // One registration for the first watcher and one for each of the two restarts.
  EXPECT_TRUE(spinUntil([&] { return tray_->item().registrations() == 3; }))
      << tray_->item().registrations();
}

TEST_F(TrayOnBus, ServesItsMenuAndActsOnItsItems) {
  startTray();
  // Parent 0, depth -1 and no property names ask for the whole layout; the reply is revision 1 and
  // a root with five children.
  Variant reply = call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii^as)", 0, -1, std::array<const char*, 1>{nullptr}.data()));
  ASSERT_TRUE(reply);
  gchar* layout = g_variant_print(reply.get(), FALSE);
  EXPECT_STREQ(layout,
               "(1, (0, {'children-display': <'submenu'>}, ["
               "<(1, {'label': <'Disconnected · Balanced'>, 'enabled': <false>}, @av [])>, "
               "<(2, {'label': <'Connect'>, 'visible': <true>}, @av [])>, "
               "<(3, {'type': <'separator'>}, @av [])>, "
               "<(4, {'label': <'Show card'>}, @av [])>, "
               "<(5, {'label': <'Quit'>}, @av [])>]))");
  g_free(layout);

  // One item, some properties; a property by name; refusals for items that do not exist.
  reply = call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
               g_variant_new(
                   "(@ai^as)",
                   g_variant_new_fixed_array(G_VARIANT_TYPE_INT32,
                                             std::array<gint32, 2>{2, 9}.data(), 2, sizeof(gint32)),
                   std::array<const char*, 2>{"label", nullptr}.data()));
  ASSERT_TRUE(reply);
  gchar* group = g_variant_print(reply.get(), FALSE);
  EXPECT_STREQ(group, "([(2, {'label': <'Connect'>})],)");
  g_free(group);
  reply = call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
               g_variant_new("(is)", 1, "enabled"));
  ASSERT_TRUE(reply);
  gchar* enabled = g_variant_print(reply.get(), FALSE);
  EXPECT_STREQ(enabled, "(<false>,)");
  g_free(enabled);
  std::string errorName;
  // An event for a missing item id fails the call with InvalidArgs, and call then returns nothing.
  EXPECT_FALSE(call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", 42, "clicked", g_variant_new_int32(0), 0u),
                    &errorName));
  EXPECT_EQ(errorName, "org.freedesktop.DBus.Error.InvalidArgs");

  // The items' clicks: Connect opens the link, Show card starts the card, Quit asks to quit.
  const auto click = [&](int id) {
    call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  };
  click(1);  // the status line does nothing
  click(2);
  // The handler script runs on its own, so the test waits for its line.
  ASSERT_TRUE(spinUntil([&] { return lines(opened_).size() == 1; }));
  EXPECT_EQ(lines(opened_), std::vector<std::string>{"zeltodpi://toggle"});
  const auto shown = store_.preferences().parent_path() / "shown";
  click(4);
  ASSERT_TRUE(spinUntil([&] { return lines(shown).size() == 1; }));
  EXPECT_EQ(quits_, 0);
  click(5);
  // Checked straight after the call's reply, with no further wait.
  EXPECT_EQ(quits_, 1);

  // A new state renames the toggle and the status line.
  change(true, "Balanced");
  // Parent 2 at depth 0 with only label returns that item alone; the leading 2 is the layout
  // revision after the state change.
  reply = call(listener_, busName(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
               g_variant_new("(ii^as)", 2, 0, std::array<const char*, 2>{"label", nullptr}.data()));
  ASSERT_TRUE(reply);
  gchar* toggle = g_variant_print(reply.get(), FALSE);
  EXPECT_STREQ(toggle, "(2, (2, {'label': <'Disconnect'>}, []))");
  g_free(toggle);
}

TEST_F(TrayOnBus, ActivateOpensTheLinkWithTheDesktopsHandler) {
  startTray();
  // Activate at coordinates 0,0, as a click on the icon would send.
  call(listener_, busName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
       g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(spinUntil([&] { return !lines(opened_).empty(); })) << err_.str();
  EXPECT_EQ(lines(opened_), std::vector<std::string>{"zeltodpi://toggle"});
}

TEST_F(TrayOnBus, NotifiesOncePerStateChangeReplacingItsLastNotification) {
  FakeNotificationServer server(bus_);
  // notify is on, and the server exists before the tray starts.
  startTray(true);
  const struct {
    const char* what;
    bool running;
    const char* strategy;
    const char* summary;  // null: none
    std::uint32_t replaces;
  } kSteps[] = {
      {"started", true, "Balanced", "Connected · Balanced", 0},
      {"written again unchanged", true, "Balanced", nullptr, 0},
      {"new strategy", true, "Fast", "Connected · Fast", 101},
      {"stopped", false, "Fast", "Disconnected", 102},
      {"new strategy while stopped", false, "Balanced", nullptr, 0},
  };
  drain();
  EXPECT_TRUE(server.received.empty()) << "nothing at start";
  // How many notifications the server should have seen so far.
  std::size_t expected = 0;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    change(step.running, step.strategy);
    if (step.summary != nullptr) {
      ++expected;
      ASSERT_TRUE(spinUntil([&] { return server.received.size() == expected; }));
      const auto& got = server.received.back();
      EXPECT_EQ(got.summary, step.summary);
      // The first notification replaces nothing (0); each later one passes the id the server gave
      // the one before, 101 then 102.
      EXPECT_EQ(got.replacesId, step.replaces);
      EXPECT_EQ(got.appName, "ZeltoDPI");
      // The image hint is 48 by 48 pixels in every notification.
      EXPECT_EQ(got.imageWidth, 48);
      EXPECT_EQ(got.imageHeight, 48);
    }
    // A round trip to the server: a notification on its way would have arrived.
    drain();
    EXPECT_EQ(server.received.size(), expected);
  }
  EXPECT_EQ(err_.str(), "");
}

TEST_F(TrayOnBus, SaysOnceThatThereIsNoNotificationServer) {
  // No notification server is started, so the first announcement is refused.
  startTray(true);
  change(true, "Balanced");
  // The refusal is reported asynchronously, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return !err_.str().empty(); }));
  change(false, "Balanced");
  change(true, "Balanced");
  // Gives the refusals of those two time to come back; a second line could only come later.
  spinUntil([] { return false; }, 0.3);
  // The two later refusals add no line: the tray reports the missing server once.
  EXPECT_EQ(err_.str(),
            "host-under-test: no notification server on the session bus; state changes are not "
            "announced\n");
}

}  // namespace
}  // namespace zelto
