/*
 * Exports one org.kde.StatusNotifierItem object at kPath. export_item registers it with GDBus
 * using the parsed introspection text and a vtable whose two static handlers get the item back as
 * user data. get_property answers each declared property from the ItemLook fixed at construction.
 * method_call maps the three activation methods to button-release clicks through kActivations. The
 * destructor undoes the registration, and the held bus reference keeps the connection alive until
 * then.
 */
#include "platform/tray/status_notifier_item.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>


namespace tessarindle::platform::tray {
namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Pairs a method name with the button reported for it. Scroll has no entry, so it is answered but
// reported to nobody.
struct Activation {
  std::string_view method;
  MouseButton button;
};
constexpr Activation kActivations[] = {
    {"Activate", MouseButton::Left},
    {"SecondaryActivate", MouseButton::Middle},
    {"ContextMenu", MouseButton::Right},
};

GDBusInterfaceInfo* interface_info() {
  // Parsed once; the text is ours and always valid.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The XML holds exactly one interface, so index 0 is that interface. The parsed node is kept for
  // the whole process.
  return node->interfaces[0];
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, ItemLook look,
                                       std::function<void(const IconEvent&)> on_icon)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), look_(std::move(look)), on_icon_(std::move(on_icon)) {}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::export_item(
    GDBusConnection* bus, ItemLook look, std::function<void(const IconEvent&)> on_icon) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, std::move(look), std::move(on_icon)));
  // There is no set_property handler: every property is declared read-only.
  static const GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};
  GError* error = nullptr;
  // The raw item pointer is the user data of both handlers. The returned unique_ptr keeps the item
  // alive until the destructor unregisters it.
  item->registration_ = g_dbus_connection_register_object(bus, kPath, interface_info(), &vtable, item.get(),
                                                          nullptr, &error);
  if (item->registration_ == 0) {
    std::string text = std::string("cannot export the tray icon: ") + error->message;
    g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

void StatusNotifierItem::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  // GDBus has checked the arguments against the introspection data.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The empty reply has already gone out above, so the caller is answered before the handler runs,
  // even for Scroll or when no handler is set.
  const auto* item = static_cast<const StatusNotifierItem*>(self);
  // Looks up the method by name through the projection. For example, SecondaryActivate at (10, 20)
  // yields a Click with MouseButton::Middle, ButtonState::Up, position {10, 20} and an empty
  // icon_rect.
  const auto* activation = std::ranges::find(kActivations, std::string_view(method), &Activation::method);
  if (activation == std::end(kActivations) || !item->on_icon_) return;  // Scroll
  gint32 x = 0, y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  item->on_icon_({.kind = IconEventKind::Click,
                  .icon_id = item->look_.id,
                  .position = {x, y},
                  .icon_rect = {},
                  .button = activation->button,
                  .state = ButtonState::Up});
}

GVariant* StatusNotifierItem::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* property, GError** error, gpointer self) {
  const auto& look = static_cast<const StatusNotifierItem*>(self)->look_;
  const std::string_view name = property;
  // There is one pixmap only. A 16 x 16 image gives the single entry (16, 16, 1024 bytes), with
  // the bytes already in network order.
  const auto pixmaps = [&look] {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&builder, "(ii@ay)", look.width, look.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, look.argb.data(), look.argb.size(), 1));
    return g_variant_builder_end(&builder);
  };
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look.id.c_str());
  if (name == "Title") return g_variant_new_string(look.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // No themed icon name is given, so the image is carried only by IconPixmap.
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return pixmaps();
  if (name == "ToolTip") {
    // The tooltip is (icon name, pixmaps, title, text): no icon, no pixmaps, the tooltip string as
    // the title and an empty text.
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         look.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(look.menu_path.c_str());
  // This is reached only for a name the checks above do not match. The error goes back to the
  // caller as an unknown property.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "%s has no property %s", kInterface, property);
  return nullptr;
}

}  // namespace tessarindle::platform::tray
