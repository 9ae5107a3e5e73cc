# The main view's command bodies (folder scan, masks, profile attributes, view update, set-up
# and dialogs) and their tests. They join the GTK-free command library, so the sanitizer build
# runs their tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

target_sources(quenby_commands PRIVATE
  src/helper/folder_listing.cpp
  src/helper/fc_description.cpp
  src/helper/folder_scan.cpp
  src/helper/mask_command.cpp
  src/helper/main_view_login.cpp
  src/helper/main_view_setup.cpp
  src/helper/main_view_update.cpp
  src/helper/mask_spec.cpp
  src/helper/pirk_listing.cpp
  src/helper/profile_attributes.cpp
  src/helper/profile_headers.cpp
  src/helper/profile_patterns.cpp
  src/helper/unique_profile_names.cpp)
target_link_libraries(quenby_commands PUBLIC kel_api kel_parsers_lib
  PRIVATE kel_api_driver PkgConfig::RE2)

kq_add_tests(quenby_main_view_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/kel-parsers/tests/gdal_based/fixtures.cpp
    tests/main_view/apply_mask_test.cpp
    tests/main_view/dialog_commands_test.cpp
    tests/main_view/folder_scan_test.cpp
    tests/main_view/main_view_server_test.cpp
    tests/main_view/mask_request_test.cpp
    tests/main_view/pirk_listing_test.cpp
    tests/main_view/profile_folder.cpp
    tests/main_view/profile_patterns_test.cpp
  DEPS quenby_commands kel_parsers_gdal_based kel_testing)
if(TARGET quenby_main_view_tests)
  # Cases name only the mask texts they set; the rest stay empty on purpose.
  target_compile_options(quenby_main_view_tests PRIVATE -Wno-missing-field-initializers)
  # The GDAL readers' own fixture writer makes the profile shapefiles.
  target_include_directories(quenby_main_view_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/kel-parsers/tests/gdal_based)
  target_compile_definitions(quenby_main_view_tests PRIVATE
    KQ_DEMO_SCENARIO="${PROJECT_SOURCE_DIR}/testing/scenarios/demo.json")
endif()
