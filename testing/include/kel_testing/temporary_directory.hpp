// A private folder under the system's temporary directory, removed with everything in it when
// its owner ends.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kel_testing {

class TemporaryDirectory {
 public:
  // Creates a fresh folder whose name starts with `prefix`; only the current user may enter it.
  [[nodiscard]] static std::expected<TemporaryDirectory, std::string> create(
      std::string_view prefix);

  TemporaryDirectory(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TemporaryDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace kel_testing
