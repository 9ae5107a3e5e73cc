// The page driver.
#include "page_driver.hpp"

#include <cairo.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quenby::testing {

using Clock = std::chrono::steady_clock;

// Checks `done` before each turn of the loop, so a condition that already holds returns at once
// without running any source. It is asked once more after the loop, so a state reached in the last
// turn still counts although the time is up; `done` must therefore bear being called repeatedly.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A periodic source keeps each blocking iteration short.
  const guint ticker = g_timeout_add(
      10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // Left attached, the source would keep waking the default context every 10 ms after this call.
  g_source_remove(ticker);
  return done();
}

// A JSON string is also a JavaScript literal: the text a"b comes out as "a\"b", outer quotes
// included, so callers add none. The dump throws on text that is not valid UTF-8.
std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump();
}

// Makes the asynchronous call synchronous: the callback fills `result` while the main loop is
// pumped here, so the application's own sources run during the call too. The value is JSON, so the
// boolean true gives true while the string gives "true" with its quotes.
std::string PageDriver::evaluate(const std::string& script) {
  std::optional<std::string> result;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* async, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, &error);
        auto& out = *static_cast<std::optional<std::string>*>(data);
        if (value != nullptr) {
          // Gives null for a value JSON cannot express, such as undefined; that becomes the text
          // null.
          char* json = jsc_value_to_json(value, 0);
          out = json != nullptr ? json : "null";
          g_free(json);
          g_object_unref(value);
        } else {
          out = std::string("error: ") + (error != nullptr ? error->message : "unknown");
        }
        if (error != nullptr) g_error_free(error);
      },
      &result);
  pump_until([&] { return result.has_value(); });
  return result.value_or("timeout");
}

// The double negation turns any truthy value into exactly true: a found element passes, a null
// from querySelector does not. A script that throws gives an "error: " text, which counts as not
// yet and is tried again.
bool PageDriver::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Each evaluation runs the main loop until the page answers, so the page keeps working
  // between checks.
  while (Clock::now() < deadline) {
    if (evaluate("!!(" + condition + ")") == "true") return true;
    // A condition that never holds makes this a 20 ms pause in which the main loop still runs; a
    // plain sleep would stop it.
    pump_until([] { return false; }, 20ms);
  }
  return false;
}

// The whole text must match, spaces included: "Upload" does not find a button reading "Upload 3".
// The result tells that the button was found, not that the click had an effect; a disabled button
// ignores it.
bool PageDriver::click_button(const std::string& label) {
  return evaluate(
             "(() => { const b = [...document.querySelectorAll('button')].find("
             "(b) => b.textContent === " +
             js_string(label) + "); if (!b) return false; b.click(); return true; })()") == "true";
}

// Setting `value` from a script fires no event, hence the dispatch by hand. The event does not
// bubble, so only listeners on the input itself, or capturing ones above it, see it. The input
// must exist already, as the script's error text is dropped here.
void PageDriver::type(const std::string& selector, const std::string& text) {
  evaluate("(() => { const i = document.querySelector(" + js_string(selector) + "); i.value = " +
           js_string(text) + "; i.dispatchEvent(new Event('input')); return true; })()");
}

std::string PageDriver::status() {
  // Without exceptions, parsing an "error: " text gives a discarded value, which is no string, so
  // a missing status line reads as "".
  const auto text = nlohmann::json::parse(
      evaluate("document.querySelector('div.error > div').textContent"), nullptr, false);
  return text.is_string() ? text.get<std::string>() : "";
}

// The list opens with the text shown now. Observer callbacks run after the script that made the
// changes: setting "A" and then "B" in one go records only "B".
void PageDriver::record_status_texts() {
  evaluate(R"js((() => {
    const line = document.querySelector('div.error > div');
    window.statusTexts = [line.textContent];
    new MutationObserver(() => window.statusTexts.push(line.textContent))
        .observe(line, { characterData: true, childList: true, subtree: true });
    return true;
  })())js");
}

std::vector<std::string> PageDriver::recorded_status_texts() {
  // The fallback gives an empty list when recording was not started in this page, as after a
  // reload.
  const auto texts = nlohmann::json::parse(evaluate("window.statusTexts || []"), nullptr, false);
  std::vector<std::string> out;
  if (texts.is_array()) {
    for (const auto& text : texts) out.push_back(text.is_string() ? text.get<std::string>() : "");
  }
  return out;
}

namespace {

// Keeps the ids of calls without a reply. A reply to a call made before tracking began deletes
// nothing and does no harm.
constexpr const char* call_tracking_script = R"js((() => {
    window.openCalls = new Set();
    document.addEventListener("quenby:invoke", (event) =>
        window.openCalls.add(JSON.parse(event.detail).id), { capture: true });
    document.addEventListener("quenby:reply", (event) =>
        window.openCalls.delete(JSON.parse(event.detail).id), { capture: true });
    return true;
  })())js";

}  // namespace

void PageDriver::track_calls() {
  evaluate(call_tracking_script);
}

void PageDriver::track_calls_from_load() {
  // Injected at document start, the script runs before the page's own scripts, and again on each
  // later load.
  WebKitUserScript* script =
      webkit_user_script_new(call_tracking_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), script);
  webkit_user_script_unref(script);
  webkit_web_view_reload(view_);
}

// Before the tracking script has run, `openCalls` is undefined, which counts as not idle. Three
// calls with two replies leave a size of 1, so the wait goes on.
bool PageDriver::wait_until_idle(std::chrono::milliseconds timeout) {
  return wait_for("window.openCalls && window.openCalls.size === 0", timeout);
}

bool PageDriver::save_screenshot(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  struct Request {
    std::string path;
    // Empty until the callback has run; false means that the snapshot or the writing failed.
    std::optional<bool> saved;
  } request{file.string(), std::nullopt};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* async, gpointer data) {
        auto& out = *static_cast<Request*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
        out.saved = surface != nullptr &&
                    cairo_surface_write_to_png(surface, out.path.c_str()) == CAIRO_STATUS_SUCCESS;
        if (surface != nullptr) cairo_surface_destroy(surface);
      },
      &request);
  pump_until([&] { return request.saved.has_value(); });
  return request.saved.value_or(false);
}

// An empty `path` is queued like any other and cancels the chooser when its turn comes.
void ScriptedDialogs::answer_file(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(path));
}

void ScriptedDialogs::answer_folder(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(path));
}

std::vector<std::vector<FileFilter>> ScriptedDialogs::file_filters_seen() const {
  std::lock_guard lock(mutex_);
  return filters_seen_;
}

std::vector<std::pair<std::string, std::string>> ScriptedDialogs::messages_shown() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void ScriptedDialogs::show_error_message(const std::string& title, const std::string& message) {
  std::lock_guard lock(mutex_);
  messages_.emplace_back(title, message);
}

void ScriptedDialogs::hold_next_folder(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  // The outer optional says that a chooser is to be held, the inner one is its answer, which may
  // be a cancel. Clearing the flag keeps an earlier release from freeing this chooser.
  held_folder_ = std::move(path);
  chooser_released_ = false;
}

bool ScriptedDialogs::chooser_held() const {
  std::lock_guard lock(mutex_);
  return chooser_open_;
}

void ScriptedDialogs::release_chooser() {
  {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a release that comes before the worker waits is not lost.
    chooser_released_ = true;
  }
  chooser_changed_.notify_all();
}

std::vector<Question> ScriptedDialogs::questions_asked() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::size_t ScriptedDialogs::open_questions() const {
  std::lock_guard lock(mutex_);
  return open_questions_.size();
}

// The callback gets the position of the label: with the answers "Keep" and "Discard", "Discard"
// gives 1. An unknown label leaves the question open.
bool ScriptedDialogs::answer_question(const std::string& label) {
  QuestionAnswered answered;
  std::size_t answer = 0;
  {
    std::lock_guard lock(mutex_);
    if (open_questions_.empty()) return false;
    const auto& answers = open_questions_.front().first.answers;
    const auto found = std::find(answers.begin(), answers.end(), label);
    if (found == answers.end()) return false;
    answer = static_cast<std::size_t>(found - answers.begin());
    answered = std::move(open_questions_.front().second);
    open_questions_.pop_front();
  }
  // Called without the lock, since the callback may ask the next question, which takes the same
  // mutex.
  answered(answer);
  return true;
}

void ScriptedDialogs::ask(Question question, QuestionAnswered answered) {
  std::lock_guard lock(mutex_);
  // This copy stays as the record; the one in `open_questions_` goes when it is answered.
  questions_.push_back(question);
  open_questions_.emplace_back(std::move(question), std::move(answered));
}

// A held folder goes before the queue. Waiting gives up the mutex, so the test can call
// `chooser_held` and `release_chooser` meanwhile.
std::optional<std::filesystem::path> ScriptedDialogs::pick_folder() {
  std::unique_lock lock(mutex_);
  if (held_folder_) {
    // The command's worker waits here as it waits for a real chooser; the main loop runs on.
    chooser_open_ = true;
    // Bounded, so that a test that fails before it releases the chooser still ends.
    chooser_changed_.wait_for(lock, kWaitBound, [this] { return chooser_released_; });
    chooser_open_ = false;
    auto answer = std::move(*held_folder_);
    held_folder_.reset();
    return answer;
  }
  if (folders_.empty()) return std::nullopt;
  auto answer = std::move(folders_.front());
  folders_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::pick_file(
    const std::vector<FileFilter>& filters) {
  std::lock_guard lock(mutex_);
  // Noted before the queue is looked at, so a cancelled chooser leaves its filters too.
  filters_seen_.push_back(filters);
  if (files_.empty()) return std::nullopt;
  auto answer = std::move(files_.front());
  files_.pop_front();
  return answer;
}

}  // namespace quenby::testing
