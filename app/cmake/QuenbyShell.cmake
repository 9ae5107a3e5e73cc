# The GTK/WebKitGTK shell, the embedded page and the kel-quenby program.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# The page build folder, beside this one.
set(QUENBY_PAGE_DIST ${CMAKE_CURRENT_SOURCE_DIR}/../frontend/dist)
set(QUENBY_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)

add_executable(quenby_embed_assets tools/embed_assets.cpp)
target_link_libraries(quenby_embed_assets PRIVATE quenby_assets_core fmt::fmt)

# Runs on every build: the tool fails with a clear message when the page is not built
# and leaves the generated file untouched when the page did not change.
add_custom_target(quenby_page_assets
  COMMAND quenby_embed_assets ${QUENBY_PAGE_DIST} ${QUENBY_ASSETS_CPP}
  BYPRODUCTS ${QUENBY_ASSETS_CPP}
  COMMENT "Embedding the page from frontend/dist"
  VERBATIM)

kq_add_library(quenby_embedded_page
  SOURCES ${QUENBY_ASSETS_CPP}
  PUBLIC_DEPS quenby_assets_core)
add_dependencies(quenby_embedded_page quenby_page_assets)

kq_add_library(quenby_shell
  SOURCES
    src/shell/asset_scheme.cpp
    src/shell/command_bridge.cpp
    src/shell/desktop_settings.cpp
    src/shell/gtk_dialogs.cpp
    src/shell/main_thread.cpp
    src/shell/page_scripts.cpp
    src/shell/shell.cpp
    src/shell/stderr_log.cpp
    src/shell/view_restart.cpp
    src/shell/window_close.cpp
    src/shell/window_icon.cpp
  PUBLIC_DEPS quenby_commands quenby_assets_core PkgConfig::WEBKIT)

add_executable(kel-quenby src/main.cpp)
target_link_libraries(kel-quenby PRIVATE quenby_shell quenby_embedded_page)
install(TARGETS kel-quenby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

kq_add_tests(quenby_shell_gui_tests
  SOURCES tests/shell_window_test.cpp
  DEPS quenby_shell quenby_embedded_page
  LABELS gui
  TIMEOUT ${QUENBY_WINDOW_TEST_TIMEOUT})
if(TARGET quenby_shell_gui_tests)
  target_compile_definitions(quenby_shell_gui_tests PRIVATE
    QUENBY_WAIT_BOUND_SECONDS=${QUENBY_WINDOW_TEST_TIMEOUT})
endif()
