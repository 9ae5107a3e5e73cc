# The login's credentials file, keyring and order of effects. No GTK here, so the sanitizer
# build (without the application) runs their tests.
find_package(tomlplusplus REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

kq_add_library(quenby_login
  SOURCES
    src/login/config_location.cpp
    src/login/credentials.cpp
    src/login/credentials_file.cpp
    src/login/credentials_toml.cpp
    src/login/secret_service_keyring.cpp
    src/login/server_connection.cpp
    src/login/stored_login.cpp
    src/login/utf8.cpp
  PUBLIC_DEPS kel_api kel_helper nlohmann_json::nlohmann_json PkgConfig::LIBSECRET
  PRIVATE_DEPS tomlplusplus::tomlplusplus fmt::fmt)
target_link_libraries(quenby_commands PUBLIC quenby_login)

if(NOT KQ_BUILD_TESTS)
  return()
endif()

# A private Secret Service for tests, with a prompter of the test's own; never the user's. The
# prompter sends a typed password through GCR's secret exchange, as the desktop's prompter does.
pkg_check_modules(GCR_BASE REQUIRED IMPORTED_TARGET gcr-base-3)
kq_add_library(quenby_test_keyring
  SOURCES tests/support/private_keyring.cpp tests/support/keyring_prompter.cpp
  PUBLIC_DEPS kel_testing PkgConfig::LIBSECRET
  PRIVATE_DEPS PkgConfig::GCR_BASE)

# Without a keyring service: the whole program runs with no session bus.
kq_add_tests(quenby_login_tests
  SOURCES
    tests/login/credentials_file_test.cpp
    tests/login/log_in_order_test.cpp
    tests/login/no_keyring_test.cpp
  DEPS quenby_commands quenby_test_keyring)

# With GNOME Keyring on a private session bus.
kq_add_tests(quenby_keyring_tests
  SOURCES tests/login/keyring_test.cpp
  DEPS quenby_commands quenby_test_keyring)
