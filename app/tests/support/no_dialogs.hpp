// Dialogs for tests in which no dialog is expected: every chooser is cancelled, messages are
// dropped and questions stay unanswered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quenby/dialogs.hpp"

namespace quenby::testing {

class NoDialogs : public Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  void show_error_message(const std::string&, const std::string&) override {}
  void ask(Question, QuestionAnswered) override {}
};

}  // namespace quenby::testing
