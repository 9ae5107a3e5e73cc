// The real window with the real page in WebKitGTK, driven through script evaluation.
// Needs a display (the test run provides a virtual one).
#include <cairo.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "kel_helper/tracing.hpp"
#include "quenby/shell/embedded_assets.hpp"
#include "quenby/shell/main_thread.hpp"
#include "quenby/shell/page_origin.hpp"
#include "quenby/shell/shell.hpp"
#include "support/no_dialogs.hpp"

namespace quenby {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Taken while the test program starts, before main.
const Clock::time_point process_start = Clock::now();
// Clock ticks from `process_start` to the first answer, with 0 meaning that none has come yet.
// Atomic, so the recorder may store it on another thread than the one polling it in `pump_until`.
std::atomic<Clock::rep> first_is_logged_in_answer{0};

using testing::NoDialogs;

// Iterates the main loop until `done` holds or the time is up; a periodic source keeps
// the blocking iteration from waiting longer than a few milliseconds.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds timeout =
                               std::chrono::seconds(QUENBY_WAIT_BOUND_SECONDS)) {
  const auto deadline = Clock::now() + timeout;
  const guint ticker = g_timeout_add(
      10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // Without this the ticker would go on firing in each later main loop, since its callback always
  // asks to continue.
  g_source_remove(ticker);
  // Asked once more, so a condition that came true during the last iteration counts even if the
  // deadline passed meanwhile.
  return done();
}

// Strings keep their JSON quotes, so a title Quenby comes back with them, and a value for which
// WebKit gives no JSON text reads as "null". The text is allocated by the library and has to be
// freed here.
std::string value_as_json(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  std::string out = text != nullptr ? text : "null";
  g_free(text);
  return out;
}

// One window serves the whole suite: it is built once and each test finds the page as the one
// before left it. A test must therefore leave the page loaded and answering. The members are
// static because the suite's set-up and the C callbacks have no fixture object to reach them
// through.
class ShellWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Software rendering: the virtual display has no GPU.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    // The page asks for the stored login at start; keep the real user's configuration out.
    config_home_ = std::filesystem::temp_directory_path() / "quenby-shell-XXXXXX";
    // `g_mkdtemp` replaces the X characters in the buffer it is given, so it needs a writable
    // copy, and the real name is taken back from that copy for the removal at the end.
    std::string pattern = config_home_.string();
    ASSERT_NE(g_mkdtemp(pattern.data()), nullptr);
    config_home_ = pattern;
    // Set before GTK starts and the shell is created, because GLib looks up the configuration
    // folder once and keeps the result.
    g_setenv("XDG_CONFIG_HOME", pattern.c_str(), TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // Installed before the shell exists, so that the page's first question cannot be answered
    // unrecorded.
    kel_helper::tracing::set_recorder([](const kel_helper::tracing::Event& event) {
      Clock::rep none = 0;
      if (event.message.starts_with("command is_logged_in settled")) {
        // The exchange succeeds only while the value is still 0. Later answers, such as the one
        // each `invoke` asks for, leave the first time in place.
        first_is_logged_in_answer.compare_exchange_strong(none,
                                                          (Clock::now() - process_start).count());
      }
    });

    auto created = Shell::create(dialogs_, assets::embedded_assets());
    ASSERT_TRUE(created.has_value()) << created.error().text;
    // The suite owns the shell from here until `TearDownTestSuite` deletes it. If creation failed,
    // the pointer stays null and that delete does nothing.
    shell_ = created->release();
    // Connected before the main loop is iterated for the window, so the end of the load cannot be
    // missed. The plus turns the lambda into the plain function pointer that GLib's C interface
    // takes.
    g_signal_connect(shell_->web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_FINISHED) loaded_ = true;
                     }),
                     nullptr);
    shell_->show();
    // Both are awaited because the load's end and the answer to the page's script may come in
    // either order.
    ASSERT_TRUE(pump_until([] { return loaded_ && first_is_logged_in_answer.load() != 0; }))
        << "the page did not load and ask is_logged_in";

    const auto elapsed = std::chrono::duration<double, std::milli>(
        Clock::duration(first_is_logged_in_answer.load()));
    // The stream below would fail silently without this folder, and the screenshot test writes
    // into it too. Lines are appended, so repeated runs collect their times in one file.
    std::filesystem::create_directories("test-artifacts");
    std::ofstream("test-artifacts/startup_time.txt", std::ios::app) << fmt::format(
        "process start to the page's is_logged_in answer: {:.1f} ms\n", elapsed.count());
  }

  static void TearDownTestSuite() {
    // The window goes first, while the recorder is still installed and the configuration folder
    // still exists.
    delete shell_;
    shell_ = nullptr;
    kel_helper::tracing::set_recorder({});
    std::filesystem::remove_all(config_home_);
  }

  // Evaluates a script in the page's world and gives its value as JSON text.
  static std::string evaluate(const std::string& script) {
    // Empty until the callback has run. WebKit calls it from the main loop, so it runs on this
    // thread inside `pump_until`, and the local can be written without a lock.
    std::optional<std::string> result;
    webkit_web_view_evaluate_javascript(
        shell_->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, &error);
          auto& out = *static_cast<std::optional<std::string>*>(data);
          // A script that throws gives no value but an error. Its text is returned in place of the
          // JSON, so a failed comparison shows the reason.
          out = value != nullptr ? value_as_json(value) : std::string("error: ") + error->message;
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
        },
        &result);
    EXPECT_TRUE(pump_until([&] { return result.has_value(); })) << script;
    return result.value_or("timeout");
  }

  // Calls a command the way the page's bridge does and reports the answer and how many
  // answers arrived for it; a later round trip gives a second answer time to show up.
  static json invoke(const std::string& command, const json& args) {
    // WebKit runs this as the body of an async function and waits for its promise. The listener
    // stays after the first reply and `replies` is the same array throughout, so a second reply
    // arriving during the `is_logged_in` round trip raises `count` to 2. The random id is taken
    // out of the answer so that tests can compare the rest exactly.
    static constexpr const char* body = R"js(
      const call = (command, args) => new Promise((resolve) => {
        const id = 1000000 + Math.floor(Math.random() * 1e9);
        const replies = [];
        document.addEventListener("quenby:reply", (event) => {
          const reply = JSON.parse(event.detail);
          if (reply.id !== id) return;
          replies.push(reply);
          resolve(replies);
        });
        document.dispatchEvent(new CustomEvent("quenby:invoke", {
          detail: JSON.stringify({ id, command, args }) }));
      });
      const replies = await call(command, JSON.parse(args));
      await call("is_logged_in", {});
      const { id, ...answer } = replies[0];
      return { answer, count: replies.length };
    )js";
    // Each entry of this dictionary becomes a named argument of the script body. `args` travels as
    // JSON text, which the body parses, so nested values and number types need no mapping to
    // GVariant.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "command", g_variant_new_string(command.c_str()));
    g_variant_builder_add(&builder, "{sv}", "args", g_variant_new_string(args.dump().c_str()));
    std::optional<std::string> result;
    webkit_web_view_call_async_javascript_function(
        shell_->web_view(), body, -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* async, gpointer data) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), async, &error);
          auto& out = *static_cast<std::optional<std::string>*>(data);
          // A failed script gives an object without an `answer` key, which equals no expected
          // result and shows the message in the test output.
          out = value != nullptr ? value_as_json(value)
                                 : json{{"script_error", error->message}}.dump();
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
        },
        &result);
    EXPECT_TRUE(pump_until([&] { return result.has_value(); })) << command;
    // After a timeout this parses to an empty object instead of throwing, so the caller's
    // comparison fails as well.
    return json::parse(result.value_or("{}"));
  }

  // The whole expected result of a refused call, including the count: the right text delivered
  // twice would still fail the test.
  static json rejection(const std::string& text) {
    return json{{"answer", {{"err", text}}}, {"count", 1}};
  }

  static inline NoDialogs dialogs_;
  static inline Shell* shell_ = nullptr;
  static inline std::filesystem::path config_home_;
  static inline bool loaded_ = false;
};

TEST_F(ShellWindow, WindowMainIsTitledSizedResizableAndHasItsIcon) {
  GtkWindow* window = shell_->window();
  // These values are what the user sees of the window before the page draws anything, so a change
  // of title, size or icon has to be made here too.
  EXPECT_STREQ(gtk_window_get_title(window), "Kel Quenby 1.0.2");
  EXPECT_STREQ(gtk_window_get_role(window), "main");
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_TRUE(gtk_window_get_resizable(window));
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  // Four channels mean that the icon kept its transparency.
  EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
}

TEST_F(ShellWindow, PageShowsStatusIdleAndIsSavedAsAScreenshot) {
  // The expected texts are JSON, so strings carry their quotes while `true` stands bare.
  EXPECT_EQ(evaluate("document.title"), R"("Quenby")");
  EXPECT_EQ(evaluate("document.querySelector('div.error > div').textContent"), R"("Status: Idle")");
  EXPECT_EQ(evaluate("document.querySelector('div.error button') === null"), "true");
  // The raw string needs the delimiter x because the colour itself contains a closing bracket
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(evaluate("getComputedStyle(document.body).backgroundColor"),
            R"x("rgb(236, 236, 236)")x");

  // Empty while the snapshot is pending, then true or false, so the wait can tell a failed picture
  // from one still to come.
  std::optional<bool> saved;
  webkit_web_view_get_snapshot(
      shell_->web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* async, gpointer data) {
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
        auto& out = *static_cast<std::optional<bool>*>(data);
        // A null surface stops the condition before anything is written, and an error while
        // writing the file also gives false.
        out = surface != nullptr &&
              cairo_surface_write_to_png(surface, "test-artifacts/shell_window.png") ==
                  CAIRO_STATUS_SUCCESS;
        if (surface != nullptr) cairo_surface_destroy(surface);
      },
      &saved);
  ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
  EXPECT_TRUE(*saved);
}

TEST_F(ShellWindow, UnknownCommandIsRejectedWithItsName) {
  // Differs from the known `is_logged_in` only in case: names are matched exactly, and the refusal
  // repeats the name as it was sent.
  EXPECT_EQ(invoke("Is_Logged_In", json::object()), rejection("command Is_Logged_In not found"));
}

TEST_F(ShellWindow, InvalidArgumentsAreRejectedWithTheReadersText) {
  // Complete except for `port`, so that each refusal below can only concern that one argument.
  const json log_in = {{"host", "kel"},
                       {"user", "ann"},
                       {"password", "pw"},
                       {"certPath", "/c.crt"},
                       {"storePassword", false}};
  EXPECT_EQ(invoke("log_in", log_in),
            rejection("invalid args `port` for command `log_in`: command log_in missing "
                      "required key port"));
  auto typed = log_in;
  // Digits in a string are not converted to a number.
  typed["port"] = "8443";
  EXPECT_EQ(invoke("log_in", typed),
            rejection("invalid args `port` for command `log_in`: invalid type: string "
                      "\"8443\", expected u16"));
  auto large = log_in;
  // The largest u16 is 65535, so 70000 has the right type but is out of range, which gives
  // "invalid value" and not "invalid type".
  large["port"] = 70000;
  EXPECT_EQ(invoke("log_in", large),
            rejection("invalid args `port` for command `log_in`: invalid value: integer "
                      "`70000`, expected u16"));
  // A negative integer is likewise refused by its value, before it could wrap round to a huge
  // index.
  EXPECT_EQ(invoke("get_fc_description", {{"selectedFc", -1}}),
            rejection("invalid args `selectedFc` for command `get_fc_description`: invalid "
                      "value: integer `-1`, expected usize"));
}

TEST_F(ShellWindow, TaskCommandAndMainThreadCommandEachSettleOnce) {
  EXPECT_EQ(invoke("is_logged_in", json::object()),
            (json{{"answer", {{"ok", false}}}, {"count", 1}}));
  // With nothing scanned yet the view update answers its empty lists.
  EXPECT_EQ(invoke("update_main_view", json::object()),
            (json{{"answer", {{"ok", "[[[],[],[],[]],[{},{},{},{}]]"}}}, {"count", 1}}));
}

TEST_F(ShellWindow, PageScriptsCannotReachTheNativeHandlerDirectly) {
  // The chain stops at the first missing object, so the script gives true instead of throwing when
  // `window.webkit` does not exist.
  EXPECT_EQ(evaluate("!(window.webkit && window.webkit.messageHandlers && "
                     "window.webkit.messageHandlers.quenby)"),
            "true");
}

TEST_F(ShellWindow, InlineScriptIsBlockedByTheContentSecurityPolicy) {
  // The closing `true` gives the evaluation a plain value to return. Had the inserted script run,
  // `typeof` below would answer "number".
  evaluate(
      "const s = document.createElement('script'); s.textContent = 'window.injected = 1';"
      "document.body.append(s); true");
  EXPECT_EQ(evaluate("typeof window.injected"), R"("undefined")");
}

TEST_F(ShellWindow, NavigationOutsideTheAppsOriginIsRefused) {
  // A dropped file arrives as a navigation to its file: address.
  evaluate("location.href = 'file:///etc/hostname'; true");
  evaluate("window.open('https://example.org/'); location.href = 'https://example.org/'; true");
  // A full round trip through the page shows the document is still ours and alive.
  EXPECT_EQ(invoke("is_logged_in", json::object())["answer"], (json{{"ok", false}}));
  // The address is checked from both sides, as the web view reports it and as the page's own
  // script sees it.
  EXPECT_TRUE(page_origin::is_app_uri(webkit_web_view_get_uri(shell_->web_view())));
  EXPECT_EQ(evaluate("location.href"), R"("quenby://app/index.html")");
}

// GLib lets a thread that finds the main context without a loop run work handed to it at once;
// what a worker hands over still waits for the main thread.
TEST(MainThreadHandOff, WorkAWorkerHandsOverRunsOnTheMainThreadEvenWhileNoLoopRunsThere) {
  std::atomic<bool> ran{false};
  // Needs no lock: it is written before `ran` is set and read only after `ran` was seen true, and
  // that atomic orders the two.
  std::thread::id ran_on;
  std::thread worker([&] {
    run_on_main_thread([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  // Nothing iterates the main context up to here, so the join also shows that the hand-over does
  // not wait for the work; if it did, both threads would block for good.
  worker.join();
  EXPECT_FALSE(ran.load());
  // Iterating the context on this thread is what finally runs the work, while the locals it refers
  // to are still alive.
  ASSERT_TRUE(pump_until([&] { return ran.load(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quenby
