// Where the loaders read their bytes from: memory for tests and fuzzing, a file for real use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace obj {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Fills the front of `buffer`; 0 means the end of the source.
  [[nodiscard]] virtual std::expected<std::size_t, std::error_code> read(
      std::span<char> buffer) = 0;

  // The unread rest when it already sits in memory, so readers can use it without copying.
  [[nodiscard]] virtual std::optional<std::string_view> contiguous() const { return std::nullopt; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) noexcept : rest_(bytes) {}

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override;
  std::optional<std::string_view> contiguous() const override { return rest_; }

 private:
  std::string_view rest_;
};

// An open file, closed by its destructor.
class FileSource final : public ByteSource {
 public:
  // Opening never blocks, not even on a FIFO; reads block as usual.
  [[nodiscard]] static std::expected<FileSource, std::error_code> open(
      const std::filesystem::path& path);
  // Reads the file open at `descriptor`, which it takes over (closed even when this fails), in
  // blocking mode: for callers that open and check the file themselves.
  [[nodiscard]] static std::expected<FileSource, std::error_code> adopt(int descriptor);

  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override;

  [[nodiscard]] bool is_regular_file() const noexcept { return regular_; }
  // The size at opening; meaningful for regular files only.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

 private:
  FileSource(int descriptor, bool regular, std::uint64_t size) noexcept
      : descriptor_(descriptor), regular_(regular), size_(size) {}

  int descriptor_ = -1;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace obj
