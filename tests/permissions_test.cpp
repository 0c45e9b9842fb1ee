/*
 * Tests window-command permissions: the table resolved for the app's main window, the allow and
 * deny lookup, glob matching of window labels, and how capability grants resolve through plugin
 * manifests and permission sets. A suite fixture builds the app context once and shares its table.
 * Other tests build small tables or fixture manifests by hand.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/capability.hpp"
#include "context/glob.hpp"
#include "context/manifests.hpp"

namespace tessarindle::context {
namespace {

using namespace std::string_view_literals;
using ::testing::HasSubstr;

class MainWindowPermissions : public ::testing::Test {
 protected:
  // The table is built once for the whole suite, kept on the heap behind a static pointer and
  // freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    auto built = build_app_context(AssetTable{});
    ASSERT_TRUE(built) << built.error();
    table_ = new PermissionTable(std::move(built->permissions));
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  static const PermissionTable& table() { return *table_; }

 private:
  static inline PermissionTable* table_ = nullptr;
};

// Every allowed key must have the form "plugin:<plugin>|<command>" and exactly one grant: local
// origin, window "main", no webviews and no scope.
TEST_F(MainWindowPermissions, ResolvedTable) {
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : table().allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string::npos) << key;
    // The seven-character "plugin:" prefix is skipped. For "plugin:window|title" the bar is at 13,
    // so substr(7, 6) gives "window".
    ++per_plugin[key.substr(7, bar - 7)];

    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& grant = grants.front();
    EXPECT_EQ(grant.origin, Origin::Local) << key;
    EXPECT_EQ(grant.windows, std::vector{GlobPattern("main")}) << key;
    EXPECT_TRUE(grant.webviews.empty()) << key;
    EXPECT_FALSE(grant.scope) << key;
  }
  // 109 is the sum of the per-plugin counts below: 8+1+4+5+22+16+8+1+12+4+28.
  EXPECT_EQ(table().allowed.size(), 109u);
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{
                            {"app", 8}, {"dialog", 1}, {"event", 4}, {"image", 5}, {"menu", 22},
                            {"notification", 16}, {"path", 8}, {"resources", 1}, {"tray", 12},
                            {"webview", 4}, {"window", 28}}));
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().scopes.empty());
  EXPECT_TRUE(table().global_scope.empty());
}

// Keys the shell and the page call by name.
constexpr std::array kNamedKeys = {
    "plugin:event|emit"sv,         "plugin:event|emit_to"sv,          "plugin:event|listen"sv,
    "plugin:event|unlisten"sv,     "plugin:dialog|open"sv,            "plugin:window|title"sv,
    "plugin:window|inner_size"sv,  "plugin:window|outer_size"sv,      "plugin:window|toggle_maximize"sv,
    "plugin:webview|get_all_webviews"sv, "plugin:webview|webview_position"sv,
    "plugin:webview|webview_size"sv, "plugin:webview|internal_toggle_devtools"sv,
};

TEST_F(MainWindowPermissions, ThePageOfWindowMainMayCallTheGrantedCommands) {
  // The third argument is true for a local page, as the remote-page case further down shows by
  // passing false.
  for (const auto key : kNamedKeys) EXPECT_TRUE(table().allows(key, "main", true)) << key;
}

TEST_F(MainWindowPermissions, RefusesCommandsThatAreNotGranted) {
  // Some of these are real commands of granted plugins that were simply not granted. The rest show
  // that keys must match exactly: unknown plugin, trailing space, missing "plugin:" prefix, empty
  // key.
  for (const auto key : {
           "plugin:dialog|save"sv, "plugin:dialog|message"sv, "plugin:dialog|ask"sv,
           "plugin:dialog|confirm"sv, "plugin:window|hide"sv, "plugin:window|close"sv,
           "plugin:window|set_size"sv, "plugin:window|start_dragging"sv, "plugin:webview|create_webview"sv,
           "plugin:app|app_hide"sv, "plugin:nowhere|listen"sv, "plugin:event|listen "sv, "event|listen"sv, ""sv,
       }) {
    EXPECT_FALSE(table().allows(key, "main", true)) << key;
  }
}

// The label must equal "main" in full and in case, with no prefix, suffix or padding. A remote
// page is refused because every grant is for Origin::Local.
TEST_F(MainWindowPermissions, RefusesEveryKeyToOtherWindowsAndOtherOrigins) {
  for (const auto& [key, grants] : table().allowed) {
    EXPECT_TRUE(table().allows(key, "main", true)) << key;
    for (const auto label : {"settings"sv, "main2"sv, "Main"sv, ""sv, " main"sv, "mai"sv}) {
      EXPECT_FALSE(table().allows(key, label, true)) << key << " from " << label;
    }
    EXPECT_FALSE(table().allows(key, "main", false)) << key << " from a remote page";
  }
}

// The refused commands above appear in these manifests, so refusal comes from the grants and not
// from unknown names. A manifest such as "core:window" yields keys under "plugin:window".
TEST(PluginManifests, NotGrantedCommandsAreRealCommands) {
  const auto manifests = plugin_manifests();
  std::vector<std::string_view> names;
  for (const auto& manifest : manifests) names.push_back(manifest.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("core", "core:app", "core:event", "core:image", "core:menu",
                                                     "core:path", "core:resources", "core:tray", "core:webview",
                                                     "core:window", "dialog", "notification"));
  const auto commands_of = [&](std::string_view name) {
    // Looks the manifest up by name through the projection. The names asserted above guarantee
    // that each name used here is present.
    return std::ranges::find(manifests, name, &PluginManifest::name)->commands;
  };
  EXPECT_THAT(commands_of("dialog"), ::testing::IsSupersetOf({"open"sv, "save"sv, "message"sv}));
  EXPECT_THAT(commands_of("core:window"), ::testing::IsSupersetOf({"hide"sv, "close"sv, "set_size"sv}));
}

// The deny entry's grant names window "other", yet "main" is still refused, so a denied key loses
// even when the deny grant's window does not match.
TEST(PermissionTable, ADeniedKeyIsNeverAllowed) {
  const CommandGrant grant{Origin::Local, {GlobPattern("main")}, {}, {}};
  PermissionTable table;
  table.allowed["plugin:window|title"] = {grant};
  table.allowed["plugin:window|hide"] = {grant};
  table.denied["plugin:window|hide"] = {CommandGrant{Origin::Local, {GlobPattern("other")}, {}, {}}};
  EXPECT_TRUE(table.allows("plugin:window|title", "main", true));
  EXPECT_FALSE(table.allows("plugin:window|hide", "main", true));
}

// Grants are tried in turn and any one matching is enough. "popup-?" takes exactly one character,
// so "popup-12" fails.
TEST(PermissionTable, AnyGrantWithAMatchingPatternAllows) {
  PermissionTable table;
  table.allowed["plugin:event|listen"] = {
      CommandGrant{Origin::Local, {GlobPattern("settings")}, {}, {}},
      CommandGrant{Origin::Local, {GlobPattern("popup-?"), GlobPattern("main")}, {}, {}},
  };
  EXPECT_TRUE(table.allows("plugin:event|listen", "main", true));
  EXPECT_TRUE(table.allows("plugin:event|listen", "popup-1", true));
  EXPECT_TRUE(table.allows("plugin:event|listen", "settings", true));
  EXPECT_FALSE(table.allows("plugin:event|listen", "popup-12", true));
  EXPECT_FALSE(table.allows("plugin:event|listen", "main", false));
}

// A pattern must cover the whole text: "*" takes any run, including none, and "?" takes exactly
// one character. So "a*?" needs at least one character after "a".
TEST(GlobPattern, Matches) {
  const struct {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"*n", "mainx", false},
      {"m*i*n", "main", true},
      {"m*i*n", "mixin", true},
      {"m*x", "main", false},
      {"**a", "banana", true},
      {"*ana", "banana", true},
      {"*anan", "banana", false},
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"m??n", "main", true},
      {"m??n", "man", false},
      {"?", "\xc3\xa9", true},       // one character of two bytes
      {"??", "\xc3\xa9", false},
      {"*\xc3\xa9", "caf\xc3\xa9", true},
      {"a*?", "a", false},
      {"a*?", "ab", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobPattern(std::string(c.pattern)).matches(c.text), c.matches)
        << '"' << c.pattern << "\" against \"" << c.text << '"';
  }
}

// Small plugins to show how names resolve.
constexpr std::array kToolCommands = {"read_value"sv, "write_value"sv, "reset"sv};
// Names follow "allow-" or "deny-" plus the command, with underscores written as hyphens. A set
// can pull in another plugin's set by its full name.
constexpr std::array kToolDefault = {"allow-read-value"sv, "deny-reset"sv, "core:extra:default"sv};
constexpr std::array kExtraCommands = {"ping"sv};
constexpr std::array kExtraDefault = {"allow-ping"sv, "tool:default"sv};  // back to tool: a cycle
constexpr std::array<std::string_view, 0> kNoCommands{};
// This set names a command that "broken" lacks, so any grant reaching it fails.
constexpr std::array kBrokenDefault = {"allow-missing"sv};
constexpr std::array<PluginManifest, 3> kFixture = {{
    {"tool", kToolCommands, kToolDefault},
    {"core:extra", kExtraCommands, kExtraDefault},
    {"broken", kNoCommands, kBrokenDefault},
}};

// tool:default reaches core:extra:default, which leads back to tool:default, and read_value is
// also granted directly. The result still ends with one grant per key, so each set is expanded
// once. Keys come out in sorted order, and "core:extra" becomes "plugin:extra".
TEST(ResolveCapability, FollowsSetsAcrossPluginsOnce) {
  constexpr std::array kGrant = {"tool:default"sv, "tool:allow-write-value"sv, "tool:allow-read-value"sv};
  const auto table = resolve_capability(kFixture, {"main", kGrant});
  ASSERT_TRUE(table) << table.error();
  std::vector<std::string> allowed, denied;
  for (const auto& [key, grants] : table->allowed) {
    allowed.push_back(key);
    EXPECT_EQ(grants.size(), 1u) << key;
  }
  for (const auto& [key, grants] : table->denied) denied.push_back(key);
  EXPECT_THAT(allowed,
              ::testing::ElementsAre("plugin:extra|ping", "plugin:tool|read_value", "plugin:tool|write_value"));
  EXPECT_THAT(denied, ::testing::ElementsAre("plugin:tool|reset"));
  EXPECT_TRUE(table->allows("plugin:extra|ping", "main", true));
  EXPECT_FALSE(table->allows("plugin:tool|reset", "main", true));
}

TEST(ResolveCapability, UnknownNamesFail) {
  const struct {
    std::string_view permission;
    std::string_view error;
  } cases[] = {
      {"default", "names no plugin"},
      {"nowhere:default", "unknown plugin"},
      {"extra:default", "unknown plugin"},  // the plugin is "core:extra"
      {"tool:allow-delete", "unknown permission"},
      {"tool:allow-read_value", "unknown permission"},  // kebab-case only
      {"tool:allow-", "unknown permission"},
      {"tool:read-value", "unknown permission"},
      {"broken:default", "unknown permission"},  // inside a set
  };
  for (const auto& c : cases) {
    // Each case grants a single permission for window "main". The last case shows that an error
    // inside a set still fails the whole grant.
    const std::array grant = {c.permission};
    const auto table = resolve_capability(kFixture, {"main", grant});
    ASSERT_FALSE(table) << c.permission;
    EXPECT_THAT(table.error(), HasSubstr(c.error)) << c.permission;
  }
}

}  // namespace
}  // namespace tessarindle::context
