// The command table: each command's arguments, states, body and how it runs.
#include "quenby/command_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "kel_helper/task_pool.hpp"
#include "kel_helper/tracing.hpp"
#include "quenby/command_args.hpp"
#include "quenby/dialog_commands.hpp"
#include "quenby/login_commands.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {
namespace {

constexpr std::string_view trace_target = "quenby::commands";

// What one command's runner gets: the context and the call's argument record.
struct CommandInput {
  const CommandContext& context;
  std::string_view name;
  args::ArgumentRecord record;
  std::uint64_t page;

  // Whether the page that made the call is still the one shown.
  [[nodiscard]] bool page_shown() const { return context.pages->current() == page; }
  // The same, for a body that checks it where it stores what the page chose.
  [[nodiscard]] PageShown page_check() const {
    return [this] { return page_shown(); };
  }

  // Fetches the states in the order given, each under its parameter name.
  template <typename... States>
  std::expected<std::tuple<States&...>, std::string> states(
      std::same_as<std::string_view> auto... keys) const {
    std::string failure;
    const auto fetch_one = [&]<typename State>(std::string_view key) -> State* {
      State* state = context.states.find<State>();
      if (state == nullptr && failure.empty()) {
        failure = fmt::format("state not managed for field `{}` on command `{}`", key, name);
      }
      return state;
    };
    std::tuple<States*...> found{fetch_one.template operator()<States>(keys)...};
    if (!failure.empty()) return std::unexpected(failure);
    return std::apply([](auto*... state) { return std::tuple<States&...>(*state...); }, found);
  }
};

template <typename T>
CommandOutcome answer(CommandAnswer<T> body_answer) {
  if (!body_answer) return std::unexpected(std::move(body_answer.error().text));
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else {
    return nlohmann::json(std::move(*body_answer));
  }
}

#define KQ_READ_OR_REJECT(binding, expression) \
  auto binding = (expression);                 \
  if (!binding) return std::unexpected(std::move(binding.error()))

CommandOutcome run_log_in(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(texts,
                    in.record.read_all(args::Text{"host"}, args::Port{"port"}, args::Text{"user"},
                                       args::Text{"password"}, args::Text{"certPath"}));
  KQ_READ_OR_REJECT(states, in.states<AppState>("appState"sv));
  KQ_READ_OR_REJECT(store_password, in.record.read(args::Flag{"storePassword"}));
  auto& [host, port, user, password, cert_path] = *texts;
  auto& [app_state] = *states;
  return answer(log_in(std::move(host), port, std::move(user), std::move(password),
                       std::move(cert_path), app_state, *store_password));
}

CommandOutcome run_is_logged_in(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(states, in.states<AppState>("appState"sv));
  return answer(is_logged_in(std::get<0>(*states)));
}

CommandOutcome run_get_stored_credentials(const CommandInput&) {
  return answer(get_stored_credentials());
}

CommandOutcome run_setup_main_view(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(states, (in.states<AppState, UserDataState>("appState"sv, "userDataState"sv)));
  auto& [app_state, user_data_state] = *states;
  return answer(fetch_main_view_data(app_state, user_data_state, in.page_check()));
}

CommandOutcome run_get_fc_description(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(selected_fc, in.record.read(args::Index{"selectedFc"}));
  KQ_READ_OR_REJECT(states, (in.states<AppState, UserDataState>("appState"sv, "userDataState"sv)));
  auto& [app_state, user_data_state] = *states;
  return answer(load_fc_description(*selected_fc, app_state, user_data_state, in.page_check()));
}

CommandOutcome run_open_folder_dialog(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(states, (in.states<FolderState, UserMaskState, FileDataState>(
                                "folderState"sv, "maskState"sv, "fileState"sv)));
  auto& [folder_state, mask_state, file_state] = *states;
  return answer(pick_profile_folder(in.context.dialogs, in.page_check(), folder_state, mask_state,
                                    file_state));
}

CommandOutcome run_apply_mask(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(new_mask, in.record.read(args::Text{"newMask"}));
  KQ_READ_OR_REJECT(states, (in.states<FolderState, UserMaskState, FileDataState>(
                                "folderState"sv, "maskState"sv, "fileState"sv)));
  auto& [folder_state, mask_state, file_state] = *states;
  return answer(
      apply_mask(std::move(*new_mask), folder_state, mask_state, file_state, in.page_check()));
}

CommandOutcome run_update_main_view(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(states, (in.states<UserDataState, FileDataState, AttributeState>(
                                "userDataState"sv, "fileState"sv, "attributeState"sv)));
  return std::apply([](auto&... state) { return answer(update_main_view(state...)); }, *states);
}

CommandOutcome run_open_file_dialog(const CommandInput& in) {
  return answer(pick_certificate_file(in.context.dialogs));
}

CommandOutcome run_upload_profiles(const CommandInput& in) {
  using namespace std::string_view_literals;
  KQ_READ_OR_REJECT(
      read, in.record.read_all(args::Index{"selectedSrsIndex"}, args::Text{"commitMessage"},
                               args::Text{"selectedAttributes"}, args::Flag{"autoCreateAttributes"},
                               args::OptionalIndex{"linkToPirk"}, args::OptionalNumber{"gatekind"},
                               args::OptionalNumber{"fixedExaggerationValue"}));
  KQ_READ_OR_REJECT(
      states, (in.states<AppState, UserDataState, FileDataState, UserMaskState, FolderState>(
                  "appState"sv, "userDataState"sv, "fileState"sv, "maskState"sv, "folderState"sv)));
  auto& [srs_index, commit_message, selected_attributes, auto_create, link_to_pirk, gatekind,
         exaggeration] = *read;
  auto& [app_state, user_data_state, file_state, mask_state, folder_state] = *states;
  return answer(create_and_upload_profiles(
      srs_index, std::move(commit_message), std::move(selected_attributes), auto_create,
      link_to_pirk, gatekind, exaggeration, app_state, user_data_state, file_state, mask_state,
      folder_state, *in.context.upload));
}

CommandOutcome run_show_error_list(const CommandInput& in) {
  KQ_READ_OR_REJECT(errors, in.record.read(args::Text{"errors"}));
  return answer(open_error_window(in.context.dialogs, std::move(*errors)));
}

// {"running": …} and, when the page is to show how an upload ended, "answer": the upload call's
// own answer as the bridge carries it, {"ok": summary text} or {"err": error text}.
nlohmann::json upload_state(bool running, const std::optional<UploadAnswer>& ended) {
  nlohmann::json state = {{"running", running}};
  if (ended) {
    state["answer"] =
        *ended ? nlohmann::json{{"ok", **ended}} : nlohmann::json{{"err", ended->error()}};
  }
  return state;
}

CommandOutcome run_get_upload_state(const CommandInput& in) {
  UploadWatch& watch = *in.context.upload;
  if (watch.running()) return upload_state(true, std::nullopt);
  return upload_state(false, watch.kept_answer());
}

// Answered when the running upload ends, by the upload's thread; at once when none runs.
void run_wait_for_upload_end(const CommandInput& in, const AnswerLater& answer_later) {
  in.context.upload->follow([answer_later](std::optional<UploadAnswer> ended) {
    answer_later(upload_state(false, ended));
  });
}

#undef KQ_READ_OR_REJECT

struct CommandEntry {
  std::string_view name;
  CommandRuns runs;
  CommandOutcome (*run)(const CommandInput&);
  // For `CommandRuns::when_ready`, in place of `run`.
  void (*run_later)(const CommandInput&, const AnswerLater&) = nullptr;
};

constexpr std::array<CommandEntry, command_names.size()> command_table = {{
    {"log_in", CommandRuns::as_task, run_log_in},
    {"is_logged_in", CommandRuns::as_task, run_is_logged_in},
    {"get_stored_credentials", CommandRuns::as_task, run_get_stored_credentials},
    {"setup_main_view", CommandRuns::as_task, run_setup_main_view},
    {"get_fc_description", CommandRuns::as_task, run_get_fc_description},
    {"open_folder_dialog", CommandRuns::as_task, run_open_folder_dialog},
    // Reading every matched file of a large folder takes seconds: the window keeps answering,
    // and mask changes still take effect in the order the user made them.
    {"apply_mask", CommandRuns::in_order, run_apply_mask},
    {"update_main_view", CommandRuns::at_once, run_update_main_view},
    {"open_file_dialog", CommandRuns::as_task, run_open_file_dialog},
    {"upload_profiles", CommandRuns::as_task, run_upload_profiles},
    {"show_error_list", CommandRuns::as_task, run_show_error_list},
    {"get_upload_state", CommandRuns::at_once, run_get_upload_state},
    {"wait_for_upload_end", CommandRuns::when_ready, nullptr, run_wait_for_upload_end},
}};

// The commands with which the user starts something new. Until then every page loaded anew is
// given the last upload's end, also after a page has shown it: that page may have died before
// anything of it was painted.
constexpr std::array<std::string_view, 4> starts_something_new = {"log_in", "open_folder_dialog",
                                                                  "apply_mask", "upload_profiles"};
static_assert(std::ranges::all_of(starts_something_new, [](std::string_view name) {
  return std::ranges::find(command_names, name) != command_names.end();
}));

static_assert([] {
  for (std::size_t i = 0; i < command_table.size(); ++i) {
    if (command_table[i].name != command_names[i]) return false;
  }
  return true;
}());

const CommandEntry* find_entry(std::string_view name) {
  for (const auto& entry : command_table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Nothing a body throws may reach the event loop or a worker: it becomes the call's
// rejection text instead.
CommandOutcome run_guarded(const CommandEntry& entry, const CommandContext& context,
                           const CommandCall& call) {
  kel_helper::tracing::Span span(std::string(entry.name));
  try {
    return entry.run(
        CommandInput{context, entry.name, args::ArgumentRecord(entry.name, call.args), call.page});
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("command {} failed: {}", entry.name, error.what()));
  } catch (...) {
    return std::unexpected(fmt::format("command {} failed", entry.name));
  }
}

void settle(CommandCall& call, CommandOutcome outcome) {
  const bool resolved = outcome.has_value();
  call.responder.settle(std::move(outcome));
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, trace_target,
                             "command {} settled ({})", call.name,
                             resolved ? "resolved" : "rejected");
}

// A `when_ready` call from its start to its answer, which may come on any thread.
struct HeldCall {
  explicit HeldCall(CommandCall held) : call(std::move(held)) {}
  std::mutex mutex;
  CommandCall call;
};

// The body keeps the call until it answers; a body that throws before it has answered rejects
// the call as `run_guarded` does.
void run_when_ready(const CommandEntry& entry, const CommandContext& context, CommandCall call) {
  auto held = std::make_shared<HeldCall>(std::move(call));
  const AnswerLater answer_later = [held](CommandOutcome outcome) {
    std::lock_guard lock(held->mutex);
    settle(held->call, std::move(outcome));
  };
  try {
    entry.run_later(
        CommandInput{context, entry.name, args::ArgumentRecord(entry.name, held->call.args),
                     held->call.page},
        answer_later);
  } catch (const std::exception& error) {
    answer_later(std::unexpected(fmt::format("command {} failed: {}", entry.name, error.what())));
  } catch (...) {
    answer_later(std::unexpected(fmt::format("command {} failed", entry.name)));
  }
}

}  // namespace

void invoke_command(const CommandContext& context, CommandCall call) {
  const CommandEntry* entry = find_entry(call.name);
  if (entry == nullptr) {
    settle(call, std::unexpected(fmt::format("command {} not found", call.name)));
    return;
  }
  if (std::ranges::find(starts_something_new, entry->name) != starts_something_new.end()) {
    context.upload->forget_answer();
  }
  if (entry->runs == CommandRuns::at_once) {
    settle(call, run_guarded(*entry, context, call));
    return;
  }
  if (entry->runs == CommandRuns::when_ready) {
    run_when_ready(*entry, context, std::move(call));
    return;
  }
  // A task that cannot be queued is destroyed with the call, and its responder then
  // rejects the call; nothing is left pending.
  auto task = [&context, entry, call = std::move(call)]() mutable {
    settle(call, run_guarded(*entry, context, call));
  };
  try {
    if (entry->runs == CommandRuns::in_order) {
      context.in_order->submit(context.tasks, std::move(task));
    } else {
      (void)context.tasks.spawn(std::move(task));
    }
  } catch (const std::exception&) {
  }
}

}  // namespace quenby
