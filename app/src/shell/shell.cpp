// Building the window, its web view and the links between page and native side.
#include "quenby/shell/shell.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <thread>

#include "asset_scheme.hpp"
#include "command_bridge.hpp"
#include "desktop_settings.hpp"
#include "kel_helper/tracing.hpp"
#include "quenby/folder_scan.hpp"
#include "quenby/shell/page_origin.hpp"
#include "view_restart.hpp"
#include "window_close.hpp"
#include "window_icon.hpp"

namespace quenby {
namespace {

// The web view stays inside the app's origin: every navigation elsewhere (a link, a
// script, a dropped file) and every new window is refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && page_origin::is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Nothing of ours is meant to be downloaded.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

std::size_t worker_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

// No command lets a page read back the chosen folder or the masks, so a page loaded anew could
// not show them; it would send its own empty masks over them, while the upload still found the
// earlier profiles. They are forgotten instead, and the new page shows exactly what remains: the
// login and what the server offers.
void forget_what_a_new_page_cannot_show(StateRegistry& states) {
  auto* folder = states.find<FolderState>();
  auto* mask = states.find<UserMaskState>();
  auto* files = states.find<FileDataState>();
  if (folder == nullptr || mask == nullptr || files == nullptr) return;
  if (auto forgotten = forget_profile_folder(*folder, *mask, *files); !forgotten) {
    kel_helper::tracing::event(kel_helper::tracing::Level::error, "quenby::shell",
                               "the profile folder could not be forgotten: {}",
                               forgotten.error().text);
  }
}

}  // namespace

Shell::Shell(Dialogs& dialogs, std::span<const assets::EmbeddedAsset> page)
    : tasks_(worker_count()), context_{states_, tasks_, dialogs}, assets_(page) {}

Shell::~Shell() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  // Queued and running commands use the context and the states, which end with the shell.
  tasks_.finish();
}

std::expected<std::unique_ptr<Shell>, ShellError> Shell::create(
    Dialogs& dialogs, std::span<const assets::EmbeddedAsset> page) {
  std::unique_ptr<Shell> shell(new Shell(dialogs, page));
  if (auto managed = manage_application_states(shell->states_); !managed) {
    return std::unexpected(ShellError{managed.error().text});
  }
  shell->build_window();
  if (shell->web_view_ == nullptr) {
    return std::unexpected(ShellError{"the web view could not be created"});
  }
  return shell;
}

void Shell::build_window() {
  // Ephemeral: the page keeps nothing (cookies, caches, storage) between runs.
  web_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  register_asset_scheme(web_context_.get(), assets_);

  content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_command_bridge(content_manager_.get(), context_);
  install_desktop_settings(content_manager_.get());

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "javascript-can-access-clipboard", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title = fmt::format("{} {}", product_name, product_version);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_role(window_, std::string(window_label).c_str());
  gtk_widget_set_name(GTK_WIDGET(window_), std::string(window_label).c_str());
  gtk_window_set_default_size(window_, 800, 600);
  gtk_window_set_resizable(window_, TRUE);
  GdkPixbuf* icon = create_window_icon();
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     shell->window_ = nullptr;
                     shell->web_view_ = nullptr;
                     if (shell->running_) gtk_main_quit();
                   }),
                   this);

  auto* view =
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                   content_manager_.get(), "settings", settings, nullptr);
  g_object_unref(settings);
  web_view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  window_close_ = std::make_unique<WindowClose>(window_, context_.dialogs, context_.upload);
  ViewRestart::Actions restart_actions;
  restart_actions.forget_unseen_state = [this] {
    // First, so that a call of the page that is gone stores nothing after the forgetting.
    context_.pages->advance();
    forget_what_a_new_page_cannot_show(states_);
  };
  restart_actions.close_window = [this](std::function<void()> kept_open) {
    window_close_->request(std::move(kept_open));
  };
  view_restart_ = std::make_unique<ViewRestart>(web_view_, content_manager_.get(), context_.dialogs,
                                                title, std::move(restart_actions));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  webkit_web_view_load_uri(web_view_, std::string(page_origin::document_uri).c_str());
}

void Shell::show() {
  if (window_ == nullptr) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Shell::run() {
  if (window_ == nullptr) return;
  show();
  running_ = true;
  gtk_main();
  running_ = false;
}

}  // namespace quenby
