/*
 * Serves one tray icon on the session bus: an item object at /StatusNotifierItem and its menu at
 * /MenuBar, both described by one introspection document and both answered by one State. GDBus
 * calls into State through static callbacks that dispatch on the interface name. Property reads
 * are built fresh from the current identity and content, and method calls reply first and only
 * then run handlers. The constructor registers both objects, asks for a bus name and watches for
 * the watcher; registration is sent only once the name is owned and a watcher is present. update
 * swaps in new content and emits change signals only for the parts that differ.
 */
#include "host/desktop/StatusNotifierItem.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <utility>

#include "host/foundation/HostServices.h"

namespace zelto::desktop {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// Both interfaces sit in one node. The constructor looks each one up by name and registers it at
// its own path, so this document declares every property and method that GDBus routes to the
// callbacks.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The root's children in display order, which is the order layout emits them in.
// GetGroupProperties with no ids walks the ids 0 to 5 instead, root included.
constexpr TrayMenuItem kMenuChildren[] = {TrayMenuItem::status, TrayMenuItem::toggle,
                                          TrayMenuItem::separator, TrayMenuItem::showCard,
                                          TrayMenuItem::quit};

// Items numbered from 1 within this process, as the protocol's names are.
std::atomic<unsigned> itemCount{0};

// std::equal is given both ranges, so lists of different lengths compare unequal. Two images match
// only when their sizes are equal and their pixel bytes are identical.
bool sameIcons(const std::vector<render::RgbaImage>& a, const std::vector<render::RgbaImage>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.width == y.width && x.height == y.height && x.pixels == y.pixels;
  });
}

// Valid ids run from root (0) to quit (5). Every bus method checks an incoming id with this before
// it is cast to TrayMenuItem.
bool isMenuItem(int id) { return id >= 0 && id <= static_cast<int>(TrayMenuItem::quit); }

// Pixels as the protocol carries them: 32-bit ARGB in network byte order, not premultiplied.
GVariant* pixmapArray(const std::vector<render::RgbaImage>& icons) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const render::RgbaImage& icon : icons) {
    // Each RGBA pixel is rotated into ARGB: bytes R,G,B,A at i..i+3 become A,R,G,B. The loop stops
    // before a trailing partial pixel, so those bytes stay zero.
    std::vector<std::uint8_t> argb(icon.pixels.size());
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
      argb[i] = icon.pixels[i + 3];
      argb[i + 1] = icon.pixels[i];
      argb[i + 2] = icon.pixels[i + 1];
      argb[i + 3] = icon.pixels[i + 2];
    }
    // A floating value, consumed by the @ay in the next add.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// Holds everything the item serves and every GDBus handle it takes. The callbacks get a raw
// pointer to it, so it has to outlive each object registration, name ownership and watch; the
// destructor releases all of them.
struct StatusNotifierItem::State {
  GDBusConnection* connection = nullptr;
  TrayIdentity identity;
  TrayContent content;
  TrayHandlers handlers;
  std::ostream& err;
  std::string busName;
  GDBusNodeInfo* node = nullptr;
  guint itemObject = 0;
  guint menuObject = 0;
  guint nameOwner = 0;
  guint watcherWatch = 0;
  // ownsName and watcherPresent gate registerWithWatcher. Only the name and watcher callbacks set
  // or clear them.
  bool ownsName = false;
  bool watcherPresent = false;
  // Counts successful replies from the watcher. A watcher that restarts adds one more.
  unsigned registrations = 0;
  // Reported by GetLayout and LayoutUpdated. update raises it by one for each change to the menu's
  // text, so the first change takes it from 1 to 2.
  std::uint32_t menuRevision = 1;
  // Cancelled in the destructor, so calls still in flight finish with G_IO_ERROR_CANCELLED.
  GCancellable* cancellable = g_cancellable_new();
  // Replies to calls still on their way when the item goes find this empty.
  std::shared_ptr<State*> self = std::make_shared<State*>(this);

  // The connection is referenced for State's whole life and unreferenced last in the destructor.
  State(GDBusConnection* connection_, TrayIdentity identity_, TrayContent content_,
        TrayHandlers handlers_, std::ostream& err_)
      : connection(G_DBUS_CONNECTION(g_object_ref(connection_))),
        identity(std::move(identity_)),
        content(std::move(content_)),
        handlers(std::move(handlers_)),
        err(err_) {}

  // self is cleared first, so any reply delivered during teardown finds no item. The connection is
  // released last because the unregister calls still use it.
  ~State() {
    *self = nullptr;
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (watcherWatch != 0) g_bus_unwatch_name(watcherWatch);
    if (nameOwner != 0) g_bus_unown_name(nameOwner);
    if (itemObject != 0) g_dbus_connection_unregister_object(connection, itemObject);
    if (menuObject != 0) g_dbus_connection_unregister_object(connection, menuObject);
    if (node != nullptr) g_dbus_node_info_unref(node);
    g_object_unref(connection);
  }

  // With no destination the signal goes to every listener. A null parameters value suits the
  // signals that carry no arguments.
  void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection, nullptr, path, interface, signal, parameters,
                                  nullptr);
  }

  // Registration is asked for whenever both the name is ours and a watcher is there; a watcher
  // that restarts appears again, and so hears of the item again.
  void registerWithWatcher() {
    if (!ownsName || !watcherPresent) return;
    // The call carries its own heap copy of self, which onRegistered frees. NO_AUTO_START keeps
    // the bus from starting a watcher that is not running.
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", busName.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, onRegistered,
                           new std::shared_ptr<State*>(self));
  }

  // A registration is counted only while the item still exists. A cancelled call means the item is
  // being destroyed, so it is not reported.
  static void onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<State*>> handle(
        static_cast<std::shared_ptr<State*>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    State* item = **handle;
    if (reply != nullptr) {
      g_variant_unref(reply);
      if (item != nullptr) ++item->registrations;
      return;
    }
    if (item != nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      item->err << foundation::messagePrefix()
                << "the tray did not take the icon: " << error->message << std::endl;
    }
    g_error_free(error);
  }

  // --- the item ---

  GVariant* itemProperty(std::string_view name) const {
    // Called by onGetProperty for every read, so each value reflects the latest update. Pixmaps
    // other than IconPixmap, including the tooltip's, are empty arrays.
    if (name == "Category") return g_variant_new_string(identity.category.c_str());
    if (name == "Id") return g_variant_new_string(identity.id.c_str());
    if (name == "Title") return g_variant_new_string(identity.title.c_str());
    if (name == "Status") return g_variant_new_string(content.status.c_str());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmapArray(content.icons);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmapArray({});
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmapArray({}), content.tooltipTitle.c_str(),
                           content.tooltipText.c_str());
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // The names of themed icons and the theme path: this item draws its own.
    return g_variant_new_string("");
  }

  // Every item method gets an empty reply. Only Activate runs a handler; ContextMenu,
  // SecondaryActivate and Scroll are acknowledged and dropped.
  void itemMethod(std::string_view method, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The reply goes first, so a handler that ends the process leaves no caller waiting.
    if (method == "Activate" && handlers.activate) handlers.activate();
  }

  // --- the menu ---

  GVariant* menuItemProperties(TrayMenuItem item, GVariant* names) const {
    // Builds one item's a{sv}, keeping only the properties that names lists. A null or empty list
    // means every property, which GetProperty relies on.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const auto wanted = [names](const char* name) {
      if (names == nullptr || g_variant_n_children(names) == 0) return true;
      GVariantIter iter;
      g_variant_iter_init(&iter, names);
      const char* each = nullptr;
      while (g_variant_iter_next(&iter, "&s", &each)) {
        if (g_strcmp0(each, name) == 0) return true;
      }
      return false;
    };
    const auto add = [&](const char* name, GVariant* value) {
      if (wanted(name)) {
        g_variant_builder_add(&builder, "{sv}", name, value);
      } else {
        // A value that is not wanted is still floating. Sinking it and then unreferencing it frees
        // it.
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    switch (item) {
      case TrayMenuItem::root:
        add("children-display", g_variant_new_string("submenu"));
        break;
      case TrayMenuItem::status:
        add("label", g_variant_new_string(content.statusLine.c_str()));
        // The status line is shown, but it cannot be clicked.
        add("enabled", g_variant_new_boolean(FALSE));
        break;
      case TrayMenuItem::toggle:
        add("label", g_variant_new_string(content.toggleTitle.c_str()));
        // While the title is empty the toggle is sent with visible false, so hosts hide it.
        add("visible", g_variant_new_boolean(!content.toggleTitle.empty()));
        break;
      case TrayMenuItem::separator:
        add("type", g_variant_new_string("separator"));
        break;
      case TrayMenuItem::showCard:
        add("label", g_variant_new_string(content.showCardTitle.c_str()));
        break;
      case TrayMenuItem::quit:
        add("label", g_variant_new_string(content.quitTitle.c_str()));
        break;
    }
    return g_variant_builder_end(&builder);
  }

  // Builds a (ia{sv}av) node recursively, and only the root gets children. Depth -1 or any nonzero
  // depth includes them, while depth 0 returns the root alone. Example: depth 1 gives the root
  // with five child nodes, each with an empty child list.
  GVariant* layout(TrayMenuItem item, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (item == TrayMenuItem::root && depth != 0) {
      for (TrayMenuItem child : kMenuChildren) {
        g_variant_builder_add(&children, "v", layout(child, depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}av)", static_cast<int>(item), menuItemProperties(item, names),
                         &children);
  }

  // Only "clicked" events act. Clicks on the root, the status line or the separator do nothing,
  // and the toggle shares the icon's activate handler. Every caller checks the id with isMenuItem
  // before this cast.
  void menuEvent(int id, std::string_view event) {
    if (event != "clicked") return;
    switch (static_cast<TrayMenuItem>(id)) {
      case TrayMenuItem::toggle:
        if (handlers.activate) handlers.activate();
        break;
      case TrayMenuItem::showCard:
        if (handlers.showCard) handlers.showCard();
        break;
      case TrayMenuItem::quit:
        if (handlers.quit) handlers.quit();
        break;
      default:
        break;
    }
  }

  void menuMethod(std::string_view method, GVariant* parameters,
                  GDBusMethodInvocation* invocation) {
    if (method == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      GVariant* names = nullptr;
      // names comes back with its own reference, so it is unreferenced on both paths below.
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      if (!isMenuItem(parent)) {
        g_variant_unref(names);
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      GVariant* tree = layout(static_cast<TrayMenuItem>(parent), depth, names);
      g_variant_unref(names);
      // The floating tree is consumed by the @ in the reply's format.
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", menuRevision, tree));
    } else if (method == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      const auto addItem = [&](int id) {
        g_variant_builder_add(&builder, "(i@a{sv})", id,
                              menuItemProperties(static_cast<TrayMenuItem>(id), names));
      };
      // An empty id list asks for every item, so ids 0 to 5 are each added. Otherwise ids that are
      // not menu items are skipped without an error.
      if (g_variant_n_children(ids) == 0) {
        for (int id = 0; isMenuItem(id); ++id) addItem(id);
      } else {
        gsize count = 0;
        // ai is a fixed array of int32, read in place.
        const auto* each =
            static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        for (gsize i = 0; i < count; ++i) {
          if (isMenuItem(each[i])) addItem(each[i]);
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    } else if (method == "GetProperty") {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      // With no name filter, properties holds all of the item's values. It is sunk so it can be
      // unreferenced after the lookup. Example: GetProperty(3, "type") finds "separator", while
      // GetProperty(1, "visible") finds nothing and gets InvalidArgs.
      GVariant* properties =
          isMenuItem(id)
              ? g_variant_ref_sink(menuItemProperties(static_cast<TrayMenuItem>(id), nullptr))
              : nullptr;
      GVariant* value = properties ? g_variant_lookup_value(properties, name, nullptr) : nullptr;
      if (properties) g_variant_unref(properties);
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (method == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!isMenuItem(id)) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.InvalidArgs", "no such menu item");
        return;
      }
      // event points into the call's parameters, which the invocation holds. It is copied before
      // the reply hands the invocation back.
      const std::string name = event;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      menuEvent(id, name);
    } else if (method == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Events are collected first and run only after the reply. The strings are copied because
      // they point into the value that events iterates, which is freed before the handlers run.
      std::vector<std::pair<int, std::string>> accepted;
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (isMenuItem(id)) {
          accepted.emplace_back(id, event);
        } else {
          // Unknown ids are listed in idErrors rather than failing the whole group.
          g_variant_builder_add(&errors, "i", id);
        }
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      for (const auto& [each, name] : accepted) menuEvent(each, name);
    } else if (method == "AboutToShow") {
      // The menu never asks for a refresh on opening, because hosts already learn of changes
      // through LayoutUpdated.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
      // Both updatesNeeded and idErrors come back empty, for the same reason as AboutToShow.
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
  }

  // Protocol version 3, left-to-right text and normal status. The only other declared property,
  // IconThemePath, is an empty string array.
  GVariant* menuProperty(std::string_view name) const {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);
  }

  // --- GDBus's callbacks ---

  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                           const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data) {
    // Both objects share this callback. Anything not on the item interface is taken as a menu
    // call.
    auto* self = static_cast<State*>(data);
    if (g_strcmp0(interface, kItemInterface) == 0) {
      self->itemMethod(method, invocation);
    } else {
      self->menuMethod(method, parameters, invocation);
    }
  }

  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*,
                                 const gchar* interface, const gchar* name, GError**,
                                 gpointer data) {
    const auto* self = static_cast<const State*>(data);
    // Anything not on the item interface is read as a menu property.
    return g_strcmp0(interface, kItemInterface) == 0 ? self->itemProperty(name)
                                                     : self->menuProperty(name);
  }

  // Registration waits for the name, because the watcher is given the bus name.
  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->ownsName = true;
    self->registerWithWatcher();
  }

  static void onNameLost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<State*>(data);
    // With DO_NOT_QUEUE, a name that cannot be had is reported as lost straight away, and only
    // that case is printed. A name lost after it was owned just stops further registrations.
    if (!self->ownsName) {
      self->err << foundation::messagePrefix() << "cannot own the bus name " << name << std::endl;
    }
    self->ownsName = false;
  }

  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    self->watcherPresent = true;
    self->registerWithWatcher();
  }

  // No registration is sent while the watcher is away. Its next appearance registers the item
  // again.
  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<State*>(data)->watcherPresent = false;
  }
};

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, TrayIdentity identity,
                                       TrayContent content, TrayHandlers handlers,
                                       std::ostream& err)
    : state_(std::make_unique<State>(connection, std::move(identity), std::move(content),
                                     std::move(handlers), err)) {
  State& s = *state_;
  // Example: in process 4321 the first item owns org.kde.StatusNotifierItem-4321-1 and the second
  // owns ...-4321-2.
  s.busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
              std::to_string(++itemCount);
  // The node stays referenced until the destructor, and both registrations look up their interface
  // info in it.
  s.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // One vtable serves both objects. The callbacks tell the objects apart by the interface name.
  static const GDBusInterfaceVTable kVTable = {
      State::onMethodCall, State::onGetProperty, nullptr, {}};
  s.itemObject = g_dbus_connection_register_object(
      s.connection, kItemPath, g_dbus_node_info_lookup_interface(s.node, kItemInterface), &kVTable,
      &s, nullptr, nullptr);
  s.menuObject = g_dbus_connection_register_object(
      s.connection, kMenuPath, g_dbus_node_info_lookup_interface(s.node, kMenuInterface), &kVTable,
      &s, nullptr, nullptr);
  // Both paths are already served when the name is requested, so a watcher told of the name can
  // query them at once.
  s.nameOwner = g_bus_own_name_on_connection(s.connection, s.busName.c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             State::onNameAcquired, State::onNameLost, &s, nullptr);
  // The watch reports a watcher that is already running as well as one that starts later. Each
  // appearance sets watcherPresent and tries to register.
  s.watcherWatch = g_bus_watch_name_on_connection(
      s.connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, State::onWatcherAppeared,
      State::onWatcherVanished, &s, nullptr);
}

// Destroying state_ unregisters the objects, releases the name and the watch, and cancels pending
// calls.
StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::update(TrayContent content) {
  State& s = *state_;
  // The old content is kept only to compare against the new content.
  const TrayContent old = std::exchange(s.content, std::move(content));
  const TrayContent& now = s.content;
  if (old.status != now.status) {
    s.emit(kItemPath, kItemInterface, "NewStatus", g_variant_new("(s)", now.status.c_str()));
  }
  // Icons are compared by content, not by identity. NewIcon and NewToolTip carry no values, so
  // hosts read the properties again.
  if (!sameIcons(old.icons, now.icons)) s.emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (old.tooltipTitle != now.tooltipTitle || old.tooltipText != now.tooltipText) {
    s.emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  }
  if (old.statusLine != now.statusLine || old.toggleTitle != now.toggleTitle ||
      old.showCardTitle != now.showCardTitle || old.quitTitle != now.quitTitle) {
    // Any change to a menu label raises the revision and announces the root as changed, so hosts
    // fetch the whole layout again.
    ++s.menuRevision;
    s.emit(kMenuPath, kMenuInterface, "LayoutUpdated",
           g_variant_new("(ui)", s.menuRevision, static_cast<int>(TrayMenuItem::root)));
  }
}

const std::string& StatusNotifierItem::busName() const { return state_->busName; }

unsigned StatusNotifierItem::registrations() const { return state_->registrations; }

}  // namespace zelto::desktop
