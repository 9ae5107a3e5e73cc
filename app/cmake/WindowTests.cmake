# Tests of the real window and page under a display (label `gui`), against the Kel test server.
if(NOT KQ_BUILD_TESTS OR NOT COMMAND kel_testing_use_server_binary
   OR NOT TARGET quenby_sample_profiles)
  return()
endif()

kq_add_library(quenby_page_driver
  SOURCES
    tests/support/page_driver.cpp
    tests/support/main_view_window.cpp
    tests/support/native_dialogs.cpp
    tests/support/script_contexts.cpp
    tests/support/web_processes.cpp
  PUBLIC_DEPS quenby_shell quenby_embedded_page quenby_test_keyring kel_testing
    nlohmann_json::nlohmann_json GTest::gtest)
target_include_directories(quenby_page_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
# A wait of a window test may last as long as ctest lets the whole test run.
target_compile_definitions(quenby_page_driver PUBLIC
  QUENBY_WAIT_BOUND_SECONDS=${QUENBY_WINDOW_TEST_TIMEOUT})

function(quenby_add_window_tests target)
  kq_add_tests(${target}
    SOURCES ${ARGN}
    DEPS quenby_page_driver quenby_test_keyring quenby_sample_profiles
    LABELS gui
    TIMEOUT ${QUENBY_WINDOW_TEST_TIMEOUT})
  kel_testing_use_server_binary(${target})
  target_compile_definitions(${target} PRIVATE
    QUENBY_DEMO_SCENARIO="${PROJECT_SOURCE_DIR}/testing/scenarios/demo.json")
endfunction()

# The login: the Kel test server as a child process, the keyring on a private bus.
quenby_add_window_tests(quenby_login_gui_tests tests/login_window_test.cpp)
# "Save Password" with a keyring that prompts for a new keyring, and the prompt cancelled.
quenby_add_window_tests(quenby_keyring_prompt_gui_tests tests/keyring_prompt_window_test.cpp)
# The main view on a sample profile folder; the page's script contexts, and a set-up answered
# after its deadline (by hand).
quenby_add_window_tests(quenby_main_view_gui_tests tests/main_view_window_test.cpp
  tests/script_context_window_test.cpp)
# The real GTK dialogs over the window.
quenby_add_window_tests(quenby_dialogs_gui_tests tests/dialogs_window_test.cpp)
# A whole profile upload as a new user makes it.
quenby_add_window_tests(quenby_profile_upload_gui_tests tests/profile_upload_window_test.cpp)
