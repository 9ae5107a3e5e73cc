// The desktop shell: the window "main" with its web view showing the page, the asset
// scheme, the command bridge, the managed states and the task pool.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kel_helper/task_pool.hpp"
#include "quenby/command.hpp"
#include "quenby/shell/asset_table.hpp"
#include "quenby/shell/gobject_ptr.hpp"
#include "quenby/state_registry.hpp"

namespace quenby {

class ViewRestart;
class WindowClose;

inline constexpr std::string_view product_name = "Kel Quenby";
inline constexpr std::string_view product_version = "1.0.2";
inline constexpr std::string_view window_label = "main";

struct ShellError {
  std::string text;
};

class Shell {
 public:
  // Registers the states, then builds the window and its web view and starts loading
  // the page. GTK must be initialised. `dialogs` must outlive the shell.
  [[nodiscard]] static std::expected<std::unique_ptr<Shell>, ShellError> create(
      Dialogs& dialogs, std::span<const assets::EmbeddedAsset> page);

  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  GtkWindow* window() const noexcept { return window_; }
  WebKitWebView* web_view() const noexcept { return web_view_; }
  const StateRegistry& states() const noexcept { return states_; }

  // Shows and raises the window.
  void show();

  // Shows the window and runs the event loop until the window is closed.
  void run();

 private:
  Shell(Dialogs& dialogs, std::span<const assets::EmbeddedAsset> page);
  void build_window();

  StateRegistry states_;
  kel_helper::TaskPool tasks_;
  CommandContext context_;
  assets::AssetTable assets_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWindow* window_ = nullptr;        // owned by GTK's toplevel list until destroyed
  WebKitWebView* web_view_ = nullptr;  // owned by the window
  // Both outlive the window and web view, whose signals they handle: the window goes first.
  std::unique_ptr<WindowClose> window_close_;
  std::unique_ptr<ViewRestart> view_restart_;
  bool running_ = false;
};

}  // namespace quenby
