# The profile upload: the attribute selection and bindings, each profile's request, the summary
# and the command body. GTK-free, so the sanitizer build runs its tests.
target_sources(quenby_commands PRIVATE
  src/upload/attribute_bindings.cpp
  src/upload/attribute_selection.cpp
  src/upload/profile_request.cpp
  src/upload/upload_summary.cpp)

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
  PRIVATE_DEPS GDAL::GDAL fmt::fmt)
target_include_directories(quenby_sample_profiles PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)

add_executable(kel-sample-profiles tools/sample_profiles/main.cpp)
target_link_libraries(kel-sample-profiles PRIVATE quenby_sample_profiles fmt::fmt)
