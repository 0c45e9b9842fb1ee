// The shell's parts that need no display: the origin rules, the bridge's
// texts, the dialog options, the drag notifications, the profile folders,
// the web processes' drawing and the window's fit to its screen.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/dialog_options.hpp"
#include "platform/shell/drag_tracker.hpp"
#include "platform/shell/gtk/rendering.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/profile.hpp"
#include "platform/shell/window_fit.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::platform::shell {
namespace {

using nlohmann::json;

// Each case pairs a URI with the path that app_local_path must give, with nullopt for a URI that
// is not app-local. The host must be exactly localhost and end there: a longer host, a port or a
// user part before an @ all refuse, as does any other host or scheme.
TEST(Origin, OnlyTheProgramsOwnOriginIsAppLocal) {
  const struct {
    const char* uri;
    // An empty path, for the bare origin, is a match and differs from nullopt, which means the URI
    // is refused.
    std::optional<std::string_view> path;
  } cases[] = {
      {"tessarindle://localhost", ""},
      {"tessarindle://localhost/", "/"},
      {"tessarindle://localhost/index.html", "/index.html"},
      {"tessarindle://localhost/assets/app.css?v=1", "/assets/app.css?v=1"},
      {"tessarindle://localhost?x=1", "?x=1"},
      {"tessarindle://localhost.example.com/", std::nullopt},
      {"tessarindle://localhost:8080/", std::nullopt},
      {"tessarindle://localhost@example.com/", std::nullopt},
      {"tessarindle://other/index.html", std::nullopt},
      {"http://localhost/index.html", std::nullopt},
      {"file:///index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  // Both functions are checked on every case, so is_app_local stays true exactly when
  // app_local_path gives a path.
  for (const auto& c : cases) {
    EXPECT_EQ(app_local_path(c.uri), c.path) << c.uri;
    EXPECT_EQ(is_app_local(c.uri), c.path.has_value()) << c.uri;
  }
}

// Only http and https count as web links, in any letter case of the scheme. Every other scheme, a
// text with no scheme and the empty string stay in the program.
TEST(Origin, OnlyWebAddressesGoToTheBrowser) {
  for (const char* uri : {"http://example.com/", "https://app.tessarindle.com", "HTTPS://EXAMPLE.COM/"}) {
    EXPECT_TRUE(is_web_link(uri)) << uri;
  }
  // The close look-alike "httpx" is refused, so a link must match on the whole scheme, not on a
  // prefix.
  for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "tessarindle://localhost/", "mailto:a@b.c",
                          "httpx://example.com", "ftp://example.com", "smb://host/share", "", "example.com"}) {
    EXPECT_FALSE(is_web_link(uri)) << uri;
  }
}

// The choice is the program's own: a browser it opens keeps the user's environment.
TEST(Rendering, WebProcessesDrawOnTheCpuAndAnOpenedBrowserNeverHearsOfIt) {
  constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  // Unsetting first makes the check below prove that choose_cpu_rendering sets the variable,
  // rather than passing on a value left in the environment.
  g_unsetenv(kName);
  choose_cpu_rendering();
  EXPECT_STREQ(g_getenv(kName), "1");

  // The launch context stands for the environment that a browser opened by the program would get.
  GAppLaunchContext* launch = g_app_launch_context_new();
  hand_over_own_rendering(launch);
  gchar** environment = g_app_launch_context_get_environment(launch);
  // The variable set in the program's own environment is gone from the launch environment, while
  // the rest, such as PATH, is handed on with the same value.
  EXPECT_EQ(g_environ_getenv(environment, kName), nullptr);
  EXPECT_STREQ(g_environ_getenv(environment, "PATH"), g_getenv("PATH"));
  // The environment array and the context are owned by the test and freed here.
  g_strfreev(environment);
  g_object_unref(launch);
}

// A page message is a JSON object whose "cmd" is a string. "args" may be left out.
TEST(BridgeText, PageMessages) {
  auto m = parse_page_message(R"({"cmd":"login","args":{"email":"a@b.c"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->cmd, "login");
  EXPECT_EQ(m->args, json({{"email", "a@b.c"}}));

  // Arguments left out are an empty object; any other value is passed on for
  // the command to judge.
  EXPECT_EQ(parse_page_message(R"({"cmd":"logout"})")->args, json::object());
  // A non-object "args", here an array, is passed on as it stands rather than refused.
  EXPECT_EQ(parse_page_message(R"({"cmd":"logout","args":[1]})")->args, json::array({1}));

  // Refused are text that is not JSON, JSON that is not an object, an object without "cmd", and a
  // "cmd" that is a number or null.
  for (const char* bad : {"", "garbage", "[]", R"("login")", "null", R"({"args":{}})", R"({"cmd":5,"args":{}})",
                          R"({"cmd":null})"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

// The second argument is JSON text already. It goes in under "value" when ok is true, or under
// "error" when it is false, without being quoted again.
TEST(BridgeText, EnvelopesCarryTheJsonTextUnchanged) {
  EXPECT_EQ(reply_envelope(true, R"({"id":"g1","label":"One"})"), R"({"ok":true,"value":{"id":"g1","label":"One"}})");
  EXPECT_EQ(reply_envelope(true, "null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, R"("command Login not found")"), R"({"ok":false,"error":"command Login not found"})");
  // An error object stays a nested object, so the page can read its fields, such as "type".
  EXPECT_EQ(json::parse(reply_envelope(false, R"({"message":"x","type":"Auth"})"))["error"]["type"], "Auth");
}

// The script first checks that the bridge object exists, so it does nothing on a page without it.
// It then calls dispatch with the name as a JSON string and the payload as JSON.
TEST(BridgeText, EventScriptQuotesTheNameAndSurvivesBytesThatAreNotUtf8) {
  EXPECT_EQ(event_dispatch_script("upload-status", {{"kind", "started"}}),
            R"(window.__TESSARINDLE_IPC__ && window.__TESSARINDLE_IPC__.dispatch("upload-status", {"kind":"started"}))");
  // Quote and newline in the name come out JSON-escaped, and a null payload becomes null. The
  // expected text keeps </script> unchanged.
  EXPECT_EQ(event_dispatch_script("a\"b\n</script>", nullptr),
            R"(window.__TESSARINDLE_IPC__ && window.__TESSARINDLE_IPC__.dispatch("a\"b\n</script>", null))");
  // A file name on Linux is bytes; one that is not UTF-8 must not throw.
  const json payload = {{"paths", {std::string("/tmp/caf\xe9.zip")}}};
  // The byte 0xE9 alone is not valid UTF-8. It comes out as the replacement character U+FFFD
  // instead of failing the dump.
  EXPECT_THAT(event_dispatch_script("tessarindle://drag-drop", payload), ::testing::HasSubstr("/tmp/caf\uFFFD.zip"));
}

TEST(DialogOptions, DefaultsAndPatterns) {
  // An absent "options", a null one and an empty object all give the defaults: one file, not a
  // folder, no filters.
  for (const json& args : {json::object(), json({{"options", nullptr}}), json({{"options", json::object()}})}) {
    auto o = parse_dialog_options(args);
    ASSERT_TRUE(o) << args;
    EXPECT_FALSE(o->multiple);
    EXPECT_FALSE(o->directory);
    EXPECT_TRUE(o->filters.empty());
  }
  // Each extension becomes a glob of "*." plus the extension with every letter as a bracket of
  // both cases. Digits and dots are kept, so "7z" gives "*.7[zZ]" and "tar.gz" gives
  // "*.[tT][aA][rR].[gG][zZ]".
  auto o = parse_dialog_options({{"options",
                                  {{"multiple", true},
                                   {"directory", false},
                                   {"filters", {{{"name", "Files"}, {"extensions", {"zip", "PDF", "tar.gz", "7z"}}}}}}}});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->multiple);
  ASSERT_EQ(o->filters.size(), 1u);
  EXPECT_EQ(o->filters[0].name, "Files");
  EXPECT_EQ(o->filters[0].patterns,
            (std::vector<std::string>{"*.[zZ][iI][pP]", "*.[pP][dD][fF]", "*.[tT][aA][rR].[gG][zZ]", "*.7[zZ]"}));
}

// The error text must name the offending key in backticks, with a dotted path for a key inside a
// filter.
TEST(DialogOptions, WrongTypesAreRefusedWithTheKey) {
  const struct {
    json options;
    const char* key;
  } cases[] = {
      {"all", "`options`"},
      {{{"multiple", "yes"}}, "`multiple`"},
      {{{"directory", 1}}, "`directory`"},
      {{{"filters", "zip"}}, "`filters`"},
      {{{"filters", {"zip"}}}, "`filters`"},
      {{{"filters", {{{"name", 3}}}}}, "`filters.name`"},
      {{{"filters", {{{"extensions", "zip"}}}}}, "`filters.extensions`"},
      {{{"filters", {{{"extensions", {"zip", 1}}}}}}, "`filters.extensions`"},
  };
  // ASSERT_FALSE stops at the first case that parses, so o.error() is only read on a refusal.
  for (const auto& c : cases) {
    auto o = parse_dialog_options({{"options", c.options}});
    ASSERT_FALSE(o) << c.options;
    EXPECT_THAT(o.error(), ::testing::HasSubstr(c.key)) << c.options;
  }
}

// GTK's own matcher is the judge of the patterns: any letter case matches.
TEST(DialogOptions, PatternsMatchInAnyLetterCase) {
  GtkFileFilter* filter = gtk_file_filter_new();
  // A new file filter is floating. Sinking the reference makes the final g_object_unref the one
  // that frees it.
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, extension_pattern("zip").c_str());
  // The filter is asked with a display name only, the one field the pattern matching reads here.
  const auto matches = [&](const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != FALSE;
  };
  for (const char* name : {"a.zip", "B.ZIP", "c.Zip", "d.zIp"}) EXPECT_TRUE(matches(name)) << name;
  // The glob must match the whole name: extra letters after the extension, a missing dot or a
  // shorter extension all fail.
  for (const char* name : {"a.zipx", "zip", "a.zi", "a.rar"}) EXPECT_FALSE(matches(name)) << name;
  g_object_unref(filter);
}

// No paths give null whether or not several were allowed. With "multiple", even one path is an
// array. Otherwise it is the single path as a string.
TEST(DialogOptions, AnswerShape) {
  EXPECT_EQ(dialog_answer({}, true), json(nullptr));
  EXPECT_EQ(dialog_answer({}, false), json(nullptr));
  EXPECT_EQ(dialog_answer({"/a", "/b"}, true), json({"/a", "/b"}));
  EXPECT_EQ(dialog_answer({"/a"}, true), json({"/a"}));
  EXPECT_EQ(dialog_answer({"/a"}, false), json("/a"));
}

// Drives the tracker the way the view's drag signals do.
struct DragScript {
  DragTracker tracker;
  std::vector<DragNotice> notices;
  // Only the event names, in the order the tracker produced them.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& n : notices) out.push_back(n.event);
    return out;
  }
};

// The two ints have the same value but are distinct objects, so A and B are distinct addresses,
// and the tracker tells drags apart by that pointer.
const int kDragA = 0, kDragB = 0;
const void* const A = &kDragA;
const void* const B = &kDragB;

// The first motion of a drag returns true to ask for its paths. No notice is made until those
// paths arrive. The enter then carries the paths and the latest motion position, (11, 21), not the
// first one.
TEST(DragTracker, EnterOverLeave) {
  DragScript s;
  EXPECT_TRUE(s.tracker.motion(A, {10, 20}, s.notices));  // asks for the paths
  EXPECT_TRUE(s.notices.empty());                          // no "over" before "enter"
  // A second motion before the data returns false: the paths were already asked for.
  EXPECT_FALSE(s.tracker.motion(A, {11, 21}, s.notices));
  EXPECT_TRUE(s.notices.empty());
  EXPECT_EQ(s.tracker.data(A, {"/tmp/a.zip"}, s.notices), DragTracker::DataUse::Entered);
  EXPECT_FALSE(s.tracker.motion(A, {12, 22}, s.notices));
  // leave alone only marks the drag. The drag-leave notice, with a null payload, is made by
  // settle_leave.
  s.tracker.leave(A);
  s.tracker.settle_leave(A, s.notices);
  EXPECT_EQ(s.events(), (std::vector<std::string>{"tessarindle://drag-enter", "tessarindle://drag-over",
                                                  "tessarindle://drag-leave"}));
  EXPECT_EQ(s.notices[0].payload, json({{"paths", {"/tmp/a.zip"}}, {"position", {{"x", 11}, {"y", 21}}}}));
  EXPECT_EQ(s.notices[1].payload, json({{"position", {{"x", 12}, {"y", 22}}}}));
  EXPECT_EQ(s.notices[2].payload, json(nullptr));
}

// GTK sends a leave right before each drop: the page must see the drop, not a leave.
TEST(DragTracker, TheLeaveBeforeADropIsNoLeave) {
  // A drop between leave and settle_leave cancels the pending leave. The data that follows is used
  // as the drop, with the drop position (5, 6).
  DragScript s;
  s.tracker.motion(A, {1, 1}, s.notices);
  s.tracker.data(A, {"/a", "/b"}, s.notices);
  s.tracker.leave(A);
  s.tracker.drop(A, {5, 6});
  s.tracker.settle_leave(A, s.notices);
  EXPECT_EQ(s.tracker.data(A, {"/a", "/b"}, s.notices), DragTracker::DataUse::Dropped);
  EXPECT_EQ(s.events(), (std::vector<std::string>{"tessarindle://drag-enter", "tessarindle://drag-drop"}));
  EXPECT_EQ(s.notices[1].payload, json({{"paths", {"/a", "/b"}}, {"position", {{"x", 5}, {"y", 6}}}}));
  // The drag is over: its late data changes nothing.
  EXPECT_EQ(s.tracker.data(A, {"/a"}, s.notices), DragTracker::DataUse::Ignored);
  EXPECT_EQ(s.notices.size(), 2u);
}

// When the paths first arrive after the drop, no enter is ever sent: the page sees only the drop.
TEST(DragTracker, DropBeforeThePathsOfTheEnterArrived) {
  DragScript s;
  s.tracker.motion(A, {1, 1}, s.notices);
  s.tracker.leave(A);
  s.tracker.drop(A, {3, 4});
  s.tracker.settle_leave(A, s.notices);
  EXPECT_EQ(s.tracker.data(A, {"/a"}, s.notices), DragTracker::DataUse::Dropped);
  EXPECT_EQ(s.events(), (std::vector<std::string>{"tessarindle://drag-drop"}));
}

// With no enter sent, a settled leave has nothing to undo, so the page gets no notice, and the
// late data is ignored.
TEST(DragTracker, LeavingBeforeThePathsArrivedTellsThePageNothing) {
  DragScript s;
  s.tracker.motion(A, {1, 1}, s.notices);
  s.tracker.leave(A);
  s.tracker.settle_leave(A, s.notices);
  EXPECT_EQ(s.tracker.data(A, {"/a"}, s.notices), DragTracker::DataUse::Ignored);
  EXPECT_TRUE(s.notices.empty());
}

// A motion between leave and settle_leave returns false and cancels the leave, so the drag goes on
// with an "over" instead of a leave.
TEST(DragTracker, ComingBackBeforeTheLeaveIsSettledKeepsTheDrag) {
  DragScript s;
  s.tracker.motion(A, {1, 1}, s.notices);
  s.tracker.data(A, {"/a"}, s.notices);
  s.tracker.leave(A);
  EXPECT_FALSE(s.tracker.motion(A, {2, 2}, s.notices));
  s.tracker.settle_leave(A, s.notices);
  EXPECT_EQ(s.events(), (std::vector<std::string>{"tessarindle://drag-enter", "tessarindle://drag-over"}));
}

// After a settled leave, the next motion asks for paths again and starts a new enter. A motion by
// B replaces A without a leave for A, and A's later data is ignored.
TEST(DragTracker, ReenteringAndANewDragStartOver) {
  DragScript s;
  s.tracker.motion(A, {1, 1}, s.notices);
  s.tracker.data(A, {"/a"}, s.notices);
  s.tracker.leave(A);
  s.tracker.settle_leave(A, s.notices);
  EXPECT_TRUE(s.tracker.motion(A, {2, 2}, s.notices));  // back over the view: a new enter
  s.tracker.data(A, {"/a"}, s.notices);
  EXPECT_TRUE(s.tracker.motion(B, {3, 3}, s.notices));  // another drag replaces it
  EXPECT_EQ(s.tracker.data(A, {"/a"}, s.notices), DragTracker::DataUse::Ignored);
  EXPECT_EQ(s.tracker.data(B, {"/b"}, s.notices), DragTracker::DataUse::Entered);
  EXPECT_EQ(s.events(), (std::vector<std::string>{"tessarindle://drag-enter", "tessarindle://drag-leave",
                                                  "tessarindle://drag-enter", "tessarindle://drag-enter"}));
}

// An XDG variable is used only when it holds an absolute path. Unset, empty and relative values
// all fall back under HOME. Data gets "Tessarindle/webview" and cache gets "Tessarindle".
TEST(Profile, XdgFoldersWhenAbsoluteElseUnderHome) {
  const struct {
    std::optional<std::string> data_home, cache_home;
    const char* data;
    const char* cache;
  } cases[] = {
      {"/x/data", "/x/cache", "/x/data/Tessarindle/webview", "/x/cache/Tessarindle"},
      {std::nullopt, std::nullopt, "/home/u/.local/share/Tessarindle/webview", "/home/u/.cache/Tessarindle"},
      {"", "", "/home/u/.local/share/Tessarindle/webview", "/home/u/.cache/Tessarindle"},
      {"relative/data", "relative/cache", "/home/u/.local/share/Tessarindle/webview", "/home/u/.cache/Tessarindle"},
  };
  for (const auto& c : cases) {
    // Each pass builds its own Override for HOME and the two XDG variables of that case.
    env::Override e{{"HOME", "/home/u"}, {"XDG_DATA_HOME", c.data_home}, {"XDG_CACHE_HOME", c.cache_home}};
    const ProfileFolders f = profile_folders();
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.cache, c.cache);
  }
}

// The room is the work area minus the frame. When it holds the configured size, size and minimum
// stay as configured. Otherwise each dimension of the size is cut to the room, and the minimum to
// that size. For example, a 1366 by 742 area with a frame of 10 by 29 leaves 1356 by 713, giving a
// size of 820 by 713 and a minimum of 760 by 713.
TEST(WindowFit, AsConfiguredWhereTheWorkAreaHoldsTheWindowElseNoLargerThanIt) {
  const WindowSize size{820, 900};
  const WindowSize min{760, 820};
  const WindowSize no_frame{};
  // The frame added around the window in the cases that use it.
  const WindowSize icewm{10, 29};
  const struct {
    WindowSize work_area, frame;
    WindowFit fit;
  } cases[] = {
      {{1920, 1053}, no_frame, {size, min}},
      {{1920, 1053}, icewm, {size, min}},
      {{820, 900}, no_frame, {size, min}},
      {{830, 929}, icewm, {size, min}},
      // A work area that holds the window alone but not with its frame.
      {{820, 900}, icewm, {{810, 871}, {760, 820}}},
      // 1366 x 768 with a panel 26 high.
      {{1366, 742}, no_frame, {{820, 742}, {760, 742}}},
      {{1366, 742}, icewm, {{820, 713}, {760, 713}}},
      {{1280, 694}, icewm, {{820, 665}, {760, 665}}},
      // Narrower than the minimum as well.
      {{700, 600}, icewm, {{690, 571}, {690, 571}}},
      // No work area known, or none left by the frame.
      {{0, 0}, no_frame, {size, min}},
      {{10, 29}, icewm, {size, min}},
  };
  // The message names the work area and frame of a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(fit_window(size, min, c.work_area, c.frame), c.fit)
        << c.work_area.width << "x" << c.work_area.height << " frame " << c.frame.width << "x" << c.frame.height;
  }
}

}  // namespace
}  // namespace tessarindle::platform::shell
