# The profile upload: the attribute selection and bindings, each profile's request, the summary
# and the command body. GTK-free, so the sanitizer build runs its tests.
target_sources(quenby_commands PRIVATE
  src/upload/attribute_bindings.cpp
  src/upload/attribute_selection.cpp
  src/upload/kel_api_upload_server.cpp
  src/upload/profile_request.cpp
  src/upload/profile_upload.cpp
  src/upload/upload_choices.cpp
  src/upload/upload_command.cpp
  src/upload/upload_summary.cpp)
# Each profile goes through the file import driver.
target_link_libraries(quenby_commands PUBLIC kel_api_driver)

kq_add_tests(quenby_upload_tests
  SOURCES
    tests/upload/attribute_selection_test.cpp
    tests/upload/profile_request_test.cpp
  DEPS quenby_commands)

# Sample profile folders written through GDAL: the demo's data, and the fixtures of the upload
# tests and benchmark.
find_package(GDAL REQUIRED)
kq_add_library(quenby_sample_profiles
  SOURCES tools/sample_profiles/sample_profiles.cpp
  PRIVATE_DEPS GDAL::GDAL kel_parsers_gdal_based fmt::fmt)
target_include_directories(quenby_sample_profiles PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)

add_executable(kel-sample-profiles tools/sample_profiles/main.cpp)
target_link_libraries(kel-sample-profiles PRIVATE quenby_sample_profiles fmt::fmt)

# The writer's command line, run as a program.
if(TARGET kel_testing)
  kq_add_tests(quenby_sample_profiles_command_tests
    SOURCES tests/sample_profiles_cli_test.cpp
    DEPS kel_testing)
  if(TARGET quenby_sample_profiles_command_tests)
    add_dependencies(quenby_sample_profiles_command_tests kel-sample-profiles)
    target_compile_definitions(quenby_sample_profiles_command_tests PRIVATE
      KQ_SAMPLE_PROFILES="$<TARGET_FILE:kel-sample-profiles>")
  endif()
endif()

# The upload command against the Kel test server, on sample folders.
if(TARGET kel_testing)
  kq_add_tests(quenby_upload_server_tests
    SOURCES
      tests/upload/profile_upload_test.cpp
      ${PROJECT_SOURCE_DIR}/kel-parsers/tests/gdal_based/fixtures.cpp
    DEPS quenby_commands quenby_sample_profiles kel_testing kel_parsers_gdal_based)
  if(TARGET quenby_upload_server_tests)
    target_compile_definitions(quenby_upload_server_tests PRIVATE
      KQ_DEMO_SCENARIO="${PROJECT_SOURCE_DIR}/testing/scenarios/demo.json")
    # Folders of several profiles in one location file are written with the readers' fixtures;
    # an upload held by the server comes from the window tests' support.
    target_include_directories(quenby_upload_server_tests PRIVATE
      ${PROJECT_SOURCE_DIR}/kel-parsers/tests/gdal_based ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
endif()
