/*
 * Defines a GtkDrawingArea subtype whose accessible object implements AtkAction with one action,
 * "click". The Activation record (callback, data and description) is attached to each area under
 * kActivationKey and freed together with the widget. doAction queues activateLater on the idle
 * loop, which looks the record up again at that point. The destroy handler clears the callback, so
 * an action still in the queue does nothing. cardAreaSetActionDescription changes the text that
 * actionDescription reports. Both GTypes are registered lazily, on first use.
 */
#include "host/desktop/CardArea.h"

#include <gtk/gtk-a11y.h>

#include <string>

namespace zelto::desktop {
namespace {

struct Activation {
  CardActivation activate = nullptr;
  void* data = nullptr;
  std::string description;
};

constexpr const char* kActivationKey = "zelto-card-activation";

// Returns null when the accessible has no widget any more, or when the widget carries no record.
Activation* activationOf(AtkAction* action) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  if (widget == nullptr) return nullptr;
  return static_cast<Activation*>(g_object_get_data(G_OBJECT(widget), kActivationKey));
}

// Runs the activation from the main loop rather than inside the accessibility call, which
// must answer at once; the widget is held until then.
gboolean activateLater(gpointer widget) {
  if (auto* activation =
          static_cast<Activation*>(g_object_get_data(G_OBJECT(widget), kActivationKey))) {
    if (activation->activate != nullptr) activation->activate(activation->data);
  }
  return G_SOURCE_REMOVE;
}

gboolean doAction(AtkAction* action, gint index) {
  // Only index 0 exists; any other index is refused.
  if (index != 0) return FALSE;
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  // An insensitive card refuses the action, as a pointer click on it would do nothing.
  if (widget == nullptr || !gtk_widget_get_sensitive(widget)) return FALSE;
  // The widget reference taken here is dropped by g_object_unref once the idle callback has run,
  // so the widget outlives the queued call.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, activateLater, g_object_ref(widget), g_object_unref);
  return TRUE;
}

gint nActions(AtkAction*) { return 1; }

const gchar* actionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }

const gchar* actionDescription(AtkAction* action, gint index) {
  if (index != 0) return nullptr;
  const Activation* activation = activationOf(action);
  // The returned pointer stays valid only until the description is next set or the widget is
  // freed.
  return activation != nullptr ? activation->description.c_str() : nullptr;
}

void initAction(gpointer interface, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(interface);
  iface->do_action = doAction;
  iface->get_n_actions = nActions;
  iface->get_name = actionName;
  iface->get_description = actionDescription;
}

GType cardAccessibleType() {
  static GType type = 0;
  if (type == 0) {
    GTypeQuery parent;
    g_type_query(GTK_TYPE_WIDGET_ACCESSIBLE, &parent);
    // The parent's class and instance sizes are reused, because this subtype adds no fields of its
    // own.
    type = g_type_register_static_simple(GTK_TYPE_WIDGET_ACCESSIBLE, "ZeltoCardAccessible",
                                         parent.class_size, nullptr, parent.instance_size, nullptr,
                                         GTypeFlags{});
    const GInterfaceInfo action{initAction, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  }
  return type;
}

void initAreaClass(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), cardAccessibleType());
}

GType cardAreaType() {
  static GType type = 0;
  if (type == 0) {
    GTypeQuery parent;
    g_type_query(GTK_TYPE_DRAWING_AREA, &parent);
    type =
        g_type_register_static_simple(GTK_TYPE_DRAWING_AREA, "ZeltoCardArea", parent.class_size,
                                      initAreaClass, parent.instance_size, nullptr, GTypeFlags{});
  }
  return type;
}

}  // namespace

GtkWidget* cardAreaNew(CardActivation activate, void* data) {
  GtkWidget* area = GTK_WIDGET(g_object_new(cardAreaType(), nullptr));
  // The record is deleted by this destroy-notify function when the key is replaced or the object
  // is finalised.
  g_object_set_data_full(G_OBJECT(area), kActivationKey, new Activation{activate, data, {}},
                         [](gpointer p) { delete static_cast<Activation*>(p); });
  // A destroyed card activates nothing, even with an action still queued.
  g_signal_connect(area, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     if (auto* activation = static_cast<Activation*>(
                             g_object_get_data(G_OBJECT(widget), kActivationKey))) {
                       activation->activate = nullptr;
                     }
                   }),
                   nullptr);
  return area;
}

void cardAreaSetActionDescription(GtkWidget* area, const char* description) {
  if (auto* activation =
          static_cast<Activation*>(g_object_get_data(G_OBJECT(area), kActivationKey))) {
    activation->description = description != nullptr ? description : "";
  }
}

}  // namespace zelto::desktop
