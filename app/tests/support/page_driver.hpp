// Driving the real window and page in tests: the main loop, script evaluation, waiting for
// the page to reach a state, screenshots, and dialogs that answer from a script.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quenby/dialogs.hpp"

namespace quenby::testing {

using namespace std::chrono_literals;

// The bound of a wait: the time ctest gives the whole test. On a machine loaded many times over a
// page may take minutes to get where a test waits for it; only ctest's bound ends such a test, not
// a wait that gave up first.
inline constexpr std::chrono::milliseconds kWaitBound =
    std::chrono::seconds(QUENBY_WAIT_BOUND_SECONDS);

// Iterates the main loop until `done()` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitBound);

class PageDriver {
 public:
  explicit PageDriver(WebKitWebView* view) : view_(view) {}

  // Evaluates a script in the page and gives its value as JSON text, or "error: …".
  std::string evaluate(const std::string& script);
  // Waits until the script's value is `true`; false when the time ran out.
  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = kWaitBound);
  // Clicks the first button whose text is `label`; false when there is none.
  bool click_button(const std::string& label);
  // Types into the input found by `selector`, firing "input" as the user's typing does.
  void type(const std::string& selector, const std::string& text);
  // The status line's text.
  std::string status();
  // Starts recording every text the status line shows, from now on, in window.statusTexts.
  void record_status_texts();
  std::vector<std::string> recorded_status_texts();
  // Counts the page's command calls from now on; `wait_until_idle` then waits until every
  // call made so far has its answer.
  void track_calls();
  // Counts the page's command calls from its first script on, and loads the page again so
  // that the calls it makes on start are counted too.
  void track_calls_from_load();
  bool wait_until_idle(std::chrono::milliseconds timeout = kWaitBound);
  // Saves the visible part of the page as PNG.
  bool save_screenshot(const std::filesystem::path& file);

 private:
  WebKitWebView* view_;
};

// Dialogs that answer from queues the test fills; an empty queue answers "cancelled". Questions
// stay open until the test answers them.
class ScriptedDialogs final : public Dialogs {
 public:
  void answer_file(std::optional<std::filesystem::path> path);
  void answer_folder(std::optional<std::filesystem::path> path);
  // Waits until the chooser is open, so that the test can act while it is: the chooser then
  // answers `path` once `release_chooser` is called.
  void hold_next_folder(std::optional<std::filesystem::path> path);
  bool chooser_held() const;
  void release_chooser();
  std::vector<std::vector<FileFilter>> file_filters_seen() const;
  // The title and text of every message shown so far.
  std::vector<std::pair<std::string, std::string>> messages_shown() const;
  // Every question asked so far, and how many of them still wait for their answer.
  std::vector<Question> questions_asked() const;
  std::size_t open_questions() const;
  // Answers the oldest open question with the button labelled `label`; false when there is no
  // open question or it has no such button.
  bool answer_question(const std::string& label);

  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override;
  void show_error_message(const std::string& title, const std::string& message) override;
  void ask(Question question, QuestionAnswered answered) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable chooser_changed_;
  std::deque<std::optional<std::filesystem::path>> files_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::optional<std::optional<std::filesystem::path>> held_folder_;
  bool chooser_open_ = false;
  bool chooser_released_ = false;
  std::vector<std::vector<FileFilter>> filters_seen_;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<Question> questions_;
  std::deque<std::pair<Question, QuestionAnswered>> open_questions_;
};

// Escapes a text as a JavaScript string literal.
std::string js_string(const std::string& text);

}  // namespace quenby::testing
