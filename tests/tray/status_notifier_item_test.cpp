// The icon as a StatusNotifierItem on a private session bus, with a fake
// watcher: registration, properties, the menu over dbusmenu, activation, and
// calls and watchers that go wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "tray_fixture.hpp"

namespace tessarindle::platform::tray::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using Answer = FakeWatcher::Answer;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// Returns "<absent>" when the key is missing or not a string, so an empty value can be told apart
// from a missing one.
std::string string_of(GVariant* dictionary, const char* key) {
  Variant value(g_variant_lookup_value(dictionary, key, G_VARIANT_TYPE_STRING));
  return value ? g_variant_get_string(value.get(), nullptr) : "<absent>";
}

// The item's bus name is the interface name, then the process id, then a further part. A watcher
// that is already running means no warnings at all.
TEST_F(TrayTest, RegistersWithTheWatcherThatRunsAtStart) {
  FakeWatcher watcher(bus_.address(), Answer::Accept);
  const std::string name = start_registered_icon(watcher);
  EXPECT_THAT(name, ::testing::StartsWith("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"));
  EXPECT_THAT(warnings_, SizeIs(0));
}

// With no watcher at start there is exactly one warning, naming the watcher. A watcher that shows
// up later receives the registration without adding a second warning.
TEST_F(TrayTest, WaitsForAWatcherWithOneWarningThenRegisters) {
  start_icon();
  ASSERT_TRUE(spin_until([&] { return !warnings_.empty(); }));
  EXPECT_THAT(warnings_[0], HasSubstr("StatusNotifierWatcher"));
  FakeWatcher watcher(bus_.address(), Answer::Accept);
  ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); }));
  EXPECT_THAT(warnings_, SizeIs(1));
}

// When the second watcher takes over the name, the icon registers again under the same bus name,
// and the first watcher saw only its own single registration.
TEST_F(TrayTest, RegistersAgainWithAWatcherThatReplacesTheFirst) {
  FakeWatcher first(bus_.address(), Answer::Accept);
  const std::string name = start_registered_icon(first);
  FakeWatcher second(bus_.address(), Answer::Accept, /*replace=*/true);
  ASSERT_TRUE(spin_until([&] { return !second.registered().empty(); }));
  EXPECT_THAT(second.registered(), ElementsAre(name));
  EXPECT_THAT(first.registered(), SizeIs(1));
}

TEST_F(TrayTest, ShowsItsPropertiesAndAMenuOnTheSameConnection) {
  FakeWatcher watcher(bus_.address(), Answer::Accept);
  const std::string name = start_registered_icon(watcher);
  // The GetAll reply is a tuple whose only child is the property dictionary.
  auto all = call(client_.get(), name, kItemPath, "org.freedesktop.DBus.Properties", "GetAll",
                  g_variant_new("(s)", kItemInterface));
  ASSERT_TRUE(all.has_value()) << all.error().message;
  Variant properties(g_variant_get_child_value(all->get(), 0));
  GVariant* p = properties.get();

  EXPECT_EQ(string_of(p, "Category"), "ApplicationStatus");
  EXPECT_EQ(string_of(p, "Id"), "tessarindle");
  EXPECT_EQ(string_of(p, "Title"), "Tessarindle");
  EXPECT_EQ(string_of(p, "Status"), "Active");
  // IconName must be present and empty; the image comes through IconPixmap instead.
  EXPECT_EQ(string_of(p, "IconName"), "");

  Variant is_menu(g_variant_lookup_value(p, "ItemIsMenu", G_VARIANT_TYPE_BOOLEAN));
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));

  Variant tooltip(g_variant_lookup_value(p, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)")));
  ASSERT_TRUE(tooltip);
  const gchar* tooltip_title = nullptr;
  // Child 2 of the (icon name, pixmaps, title, text) tooltip tuple is the title.
  g_variant_get_child(tooltip.get(), 2, "&s", &tooltip_title);
  EXPECT_STREQ(tooltip_title, "Tessarindle uploader");

  // ARGB32 in network byte order: A, R, G, B.
  Variant pixmaps(g_variant_lookup_value(p, "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  // The @ay format hands back a new reference to the byte array, which owned_bytes then releases.
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes);
  Variant owned_bytes(bytes);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  // Each pixel of kPixels, stored R, G, B, A, comes out with alpha first: 0x11 0x22 0x33 0x44
  // becomes 0x44 0x11 0x22 0x33.
  EXPECT_THAT(std::vector<std::uint8_t>(data, data + size),
              ElementsAre(0x44, 0x11, 0x22, 0x33, 0xDD, 0xAA, 0xBB, 0xCC));

  // Reached through the item's own bus name: exported on its connection.
  Variant menu(g_variant_lookup_value(p, "Menu", G_VARIANT_TYPE_OBJECT_PATH));
  ASSERT_TRUE(menu);
  // Asking for the menu's Version through the item's own bus name succeeds only if the menu object
  // lives on the same connection as the item.
  auto version = call(client_.get(), name, g_variant_get_string(menu.get(), nullptr),
                      "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"));
  EXPECT_TRUE(version.has_value()) << version.error().message;
}

// type and children_display record only whether those properties are present, as "set". children
// counts the entry's nested entries.
struct MenuEntry {
  gint32 id;
  std::string label;
  bool enabled;
  std::optional<std::string> type;
  std::optional<std::string> children_display;
  std::size_t children;
};

// Every test here starts with an accepting watcher and an icon already registered with it.
class TrayMenuTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    watcher_.emplace(bus_.address(), Answer::Accept);
    name_ = start_registered_icon(*watcher_);
  }
  void TearDown() override {
    // The watcher leaves before the base TearDown drops the icon and waits for the session
    // connection to be released.
    watcher_.reset();
    TrayTest::TearDown();
  }

  std::vector<MenuEntry> layout() {
    // Asks from the root (id 0) to unlimited depth (-1), and an empty property list asks for every
    // property.
    auto reply = call(client_.get(), name_, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_TRUE(reply.has_value()) << reply.error().message;
    std::vector<MenuEntry> entries;
    if (!reply) return entries;
    // The reply is (revision, layout), and the layout is (id, properties, children), so child 2
    // holds the top-level entries, each boxed in a variant.
    Variant root(g_variant_get_child_value(reply->get(), 1));
    Variant children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      Variant boxed(g_variant_get_child_value(children.get(), i));
      Variant child(g_variant_get_variant(boxed.get()));
      MenuEntry entry{};
      GVariant* properties = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child.get(), "(i@a{sv}@av)", &entry.id, &properties, &grandchildren);
      Variant owned_properties(properties), owned_grandchildren(grandchildren);
      entry.label = string_of(properties, "label");
      // Absent means the protocol's default: enabled.
      Variant enabled(g_variant_lookup_value(properties, "enabled", G_VARIANT_TYPE_BOOLEAN));
      // An entry counts as disabled only when "enabled" is present and false.
      entry.enabled = !enabled || g_variant_get_boolean(enabled.get());
      if (Variant type(g_variant_lookup_value(properties, "type", nullptr)); type) entry.type = "set";
      if (Variant display(g_variant_lookup_value(properties, "children-display", nullptr)); display) {
        entry.children_display = "set";
      }
      entry.children = g_variant_n_children(grandchildren);
      entries.push_back(entry);
    }
    return entries;
  }

  std::optional<FakeWatcher> watcher_;
  std::string name_;
};

// The menu must be flat and in kMenu's order, with the same labels and enabled flags. For example,
// "Sign out" is disabled. No entry may be a separator or have a submenu.
TEST_F(TrayMenuTest, LaysOutTheItemsInOrderFlat) {
  const auto entries = layout();
  ASSERT_THAT(entries, SizeIs(kMenu.size()));
  for (std::size_t i = 0; i < kMenu.size(); ++i) {
    EXPECT_EQ(entries[i].label, kMenu[i].text);
    EXPECT_EQ(entries[i].enabled, kMenu[i].enabled) << kMenu[i].text;
    EXPECT_EQ(entries[i].type, std::nullopt) << "a separator or another kind: " << kMenu[i].text;
    EXPECT_EQ(entries[i].children_display, std::nullopt) << "a submenu: " << kMenu[i].text;
    EXPECT_EQ(entries[i].children, 0u) << kMenu[i].text;
  }
}

TEST_F(TrayMenuTest, AClickedItemCallsTheMenuHandlerWithItsId) {
  const auto entries = layout();
  ASSERT_THAT(entries, SizeIs(kMenu.size()));
  for (std::size_t i = 0; i < kMenu.size(); ++i) {
    chosen_.clear();
    // Sends a dbusmenu "clicked" event with the numeric id read from the layout. The handler must
    // then receive kMenu's string id, such as "quit".
    auto reply = call(client_.get(), name_, "/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", entries[i].id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    // The handler may run after the reply arrives, so the test waits for it instead of checking
    // right away.
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); })) << kMenu[i].id;
    EXPECT_THAT(chosen_, ElementsAre(kMenu[i].id));
  }
}

// Each activation method becomes exactly one button release at the point passed in, here (12, 34).
// Because events_ is checked right after the reply, the event must be delivered by then.
TEST_F(TrayMenuTest, ActivationsAreButtonReleasesAtThePointGiven) {
  const struct {
    const char* method;
    MouseButton button;
  } cases[] = {
      {"Activate", MouseButton::Left},
      {"SecondaryActivate", MouseButton::Middle},
      {"ContextMenu", MouseButton::Right},
  };
  for (const auto& c : cases) {
    events_.clear();
    auto reply = call(client_.get(), name_, kItemPath, kItemInterface, c.method, g_variant_new("(ii)", 12, 34));
    ASSERT_TRUE(reply.has_value()) << c.method << ": " << reply.error().message;
    ASSERT_THAT(events_, SizeIs(1)) << c.method;
    EXPECT_EQ(events_[0].kind, IconEventKind::Click);
    EXPECT_EQ(events_[0].icon_id, "tessarindle");
    EXPECT_EQ(events_[0].button, c.button) << c.method;
    EXPECT_EQ(events_[0].state, ButtonState::Up) << c.method;
    EXPECT_EQ(events_[0].position.x, 12);
    EXPECT_EQ(events_[0].position.y, 34);
  }
  events_.clear();
  // Scroll is answered but produces no icon event.
  auto scroll = call(client_.get(), name_, kItemPath, kItemInterface, "Scroll", g_variant_new("(is)", 3, "vertical"));
  EXPECT_TRUE(scroll.has_value());
  EXPECT_THAT(events_, SizeIs(0));
}

// Wrong argument types or counts give InvalidArgs, and an unknown method gives UnknownMethod. None
// of them produce an event, and a correct Activate afterwards still yields exactly one.
TEST_F(TrayMenuTest, AWrongCallGetsADBusErrorAndTheIconGoesOn) {
  const struct {
    const char* method;
    GVariant* arguments;
    const char* error;
  } cases[] = {
      {"Activate", g_variant_new("(s)", "x"), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"Activate", g_variant_new("(iii)", 1, 2, 3), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"Scroll", g_variant_new("(ii)", 1, 2), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"Frobnicate", g_variant_new("()"), "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : cases) {
    auto reply = call(client_.get(), name_, kItemPath, kItemInterface, c.method, c.arguments);
    ASSERT_FALSE(reply.has_value()) << c.method;
    EXPECT_EQ(reply.error().name, c.error) << c.method << ": " << reply.error().message;
  }
  EXPECT_THAT(events_, SizeIs(0));
  auto still = call(client_.get(), name_, kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_TRUE(still.has_value());
  EXPECT_THAT(events_, SizeIs(1));
}

// A watcher that refuses, or takes the call and leaves without answering:
// the icon warns at most, keeps answering, and registers with the next one.
TEST_F(TrayTest, AWatcherThatRefusesOrVanishesHoldsNothingUp) {
  const struct {
    const char* name;
    Answer answer;
    bool warns;
  } cases[] = {
      {"refuses", Answer::Refuse, true},
      {"never answers, then vanishes", Answer::Never, false},
  };
  // With no watcher at start, the first warning is the missing-watcher one. Each case clears the
  // warnings before its own watcher appears.
  start_icon();
  ASSERT_TRUE(spin_until([&] { return !warnings_.empty(); }));
  for (const auto& c : cases) {
    warnings_.clear();
    std::string name;
    {
      // The watcher lives only inside this block. Leaving the block runs vanish, so the Get below
      // shows the item still answers under the name it registered.
      FakeWatcher watcher(bus_.address(), c.answer);
      ASSERT_TRUE(spin_until([&] { return !watcher.registered().empty(); })) << c.name;
      name = watcher.registered().front();
      if (c.warns) {
        ASSERT_TRUE(spin_until([&] { return !warnings_.empty(); })) << c.name;
        // "not today" is the message the fake watcher sends with its refusal.
        EXPECT_THAT(warnings_[0], HasSubstr("not today")) << c.name;
      }
    }
    auto id = call(client_.get(), name, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", kItemInterface, "Id"));
    EXPECT_TRUE(id.has_value()) << c.name;
  }
  // After both bad watchers are gone, an accepting one still gets a registration.
  FakeWatcher next(bus_.address(), Answer::Accept);
  EXPECT_TRUE(spin_until([&] { return !next.registered().empty(); }));
}

TEST(CreateIcon, RefusesAnImageWhoseBytesDoNotMatchItsSize) {
  const std::uint8_t bytes[8] = {};
  const struct {
    int width, height;
    std::size_t size;
  } cases[] = {{2, 1, 7}, {2, 1, 0}, {0, 0, 0}, {-1, 2, 8}};
  for (const auto& c : cases) {
    IconSpec spec;
    spec.image = {c.width, c.height, std::span(bytes, c.size)};
    auto icon = create_icon(std::move(spec));
    EXPECT_FALSE(icon.has_value()) << c.width << "x" << c.height << " with " << c.size;
  }
}

// Without a session bus the icon can go only into an X tray, which needs
// GTK's display.
TEST(CreateIcon, FailsWithNeitherASessionBusNorADisplay) {
  // A display already open in this process would make the X tray a possible fallback, so the
  // failure could not be shown.
  if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK has opened a display in this process";
  // For its lifetime, the session bus address points at a socket where nothing listens.
  const NoSessionBus no_bus;
  IconSpec spec;
  spec.image = {2, 1, kPixels};
  auto icon = create_icon(std::move(spec));
  ASSERT_FALSE(icon.has_value());
  EXPECT_THAT(icon.error(), ::testing::StartsWith("no session bus for the tray icon: "));
}

}  // namespace
}  // namespace tessarindle::platform::tray::test_support
