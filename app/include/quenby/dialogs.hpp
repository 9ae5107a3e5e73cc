// The native dialogs that command bodies and the shell open, behind an interface tests can script.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenby {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// A question over the window, answered by one of its buttons.
struct Question {
  std::string title;
  std::string text;
  // The buttons' labels, in the order they stand; an answer is a position in this list.
  std::vector<std::string> answers;
  // The answer that Enter chooses.
  std::size_t default_answer = 0;
  // The answer that closing the dialog without a button stands for.
  std::size_t close_answer = 0;
};

using QuestionAnswered = std::function<void(std::size_t answer)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Both wait until the user closes the dialog; none when it was cancelled.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  virtual std::optional<std::filesystem::path> pick_file(
      const std::vector<FileFilter>& filters) = 0;

  // Shows an error message box with a single OK button and returns at once.
  virtual void show_error_message(const std::string& title, const std::string& message) = 0;

  // Shows the question and returns at once; `answered` runs on the main thread once the user
  // answered. For the shell's own questions: call on the main thread.
  virtual void ask(Question question, QuestionAnswered answered) = 0;
};

}  // namespace quenby
