// The MTL statement grammar: one current material, appended at each "newmtl" and at the end.
#include <algorithm>
#include <cerrno>
#include <string>

#include "line_reader.hpp"
#include "numbers.hpp"
#include "obj/material.hpp"
#include "text.hpp"

namespace obj {
namespace {

enum class TextureSlot { Ambient, Diffuse, Specular, Normal, Shininess, Dissolve };

struct TextureKeyword {
  std::string_view keyword;
  TextureSlot slot;
};

// Matching is exact and case-sensitive, so each accepted spelling needs its own entry; "map_KD",
// for example, matches none and lands in extra_params.
constexpr TextureKeyword kTextureKeywords[] = {
    {"map_Ka", TextureSlot::Ambient},   {"map_Kd", TextureSlot::Diffuse},
    {"map_Ks", TextureSlot::Specular},  {"bump", TextureSlot::Normal},
    {"map_Bump", TextureSlot::Normal},  {"map_bump", TextureSlot::Normal},
    {"map_Ns", TextureSlot::Shininess}, {"map_ns", TextureSlot::Shininess},
    {"map_NS", TextureSlot::Shininess}, {"map_d", TextureSlot::Dissolve},
};

// Returns a reference into `material`, so the caller assigns straight through it. Dissolve leaves
// the switch by break so that every path ends in a return.
std::string& texture_field(ObjMaterial& material, TextureSlot slot) {
  switch (slot) {
    case TextureSlot::Ambient:
      return material.ambient_texture;
    case TextureSlot::Diffuse:
      return material.diffuse_texture;
    case TextureSlot::Specular:
      return material.specular_texture;
    case TextureSlot::Normal:
      return material.normal_texture;
    case TextureSlot::Shininess:
      return material.shininess_texture;
    case TextureSlot::Dissolve:
      break;
  }
  return material.dissolve_texture;
}

// Reads up to three components; missing ones keep their value.
std::expected<void, ObjLoadError> read_color(text::Tokens& operands, std::array<float, 3>& color) {
  // Components are stored as they parse: "Kd 0.2 0.4" sets two and leaves the third, while "Kd 0.2
  // x" stores 0.2 and then fails. Operands after the third are not looked at.
  for (float& component : color) {
    const auto token = operands.next();
    if (!token) break;
    const auto value = numbers::parse_float<float>(*token);
    if (!value) return std::unexpected(ObjLoadError::MaterialParseError);
    component = *value;
  }
  return {};
}

// Unlike read_color, a missing operand is an error here: no token and a malformed token both end
// as an empty `value`.
std::expected<void, ObjLoadError> read_scalar(text::Tokens& operands, float& field) {
  const auto token = operands.next();
  const auto value = token ? numbers::parse_float<float>(*token) : std::nullopt;
  if (!value) return std::unexpected(ObjLoadError::MaterialParseError);
  field = *value;
  return {};
}

// Collects statements into `current_`, which stays open until the next "newmtl" or finish() moves
// it into the library.
class MtlLoad {
 public:
  // The names "usemtl" looks up byte for byte, in whatever code page they were written.
  static bool takes_any_bytes(std::string_view line) {
    return text::Tokens(text::trim(line)).next() == "newmtl";
  }

  std::expected<void, ObjLoadError> statement(std::string_view line) {
    // Trimming first puts the keyword at offset 0, so dropping keyword->size() bytes from the line
    // leaves exactly its operands.
    line = text::trim(line);
    text::Tokens operands(line);
    const auto keyword = operands.next();
    if (!keyword || *keyword == "#") return {};
    // Texture options and file names may hold inner spaces: they take the line as it stands.
    const std::string_view rest = text::trim(line.substr(keyword->size()));
    if (*keyword == "newmtl") {
      // The name is the whole rest of the line, so "newmtl dark red" names "dark red". An empty
      // name must be refused, since close_material takes it to mean that no material is open.
      if (rest.empty()) return std::unexpected(ObjLoadError::InvalidObjectName);
      // The open material has to be stored before `current_` is overwritten. The fresh ObjMaterial
      // then keeps values of one material from leaking into the next.
      close_material();
      current_ = ObjMaterial{};
      current_.name = std::string(rest);
      return {};
    }
    if (*keyword == "Ka") return read_color(operands, current_.ambient);
    if (*keyword == "Kd") return read_color(operands, current_.diffuse);
    if (*keyword == "Ks") return read_color(operands, current_.specular);
    if (*keyword == "Ns") return read_scalar(operands, current_.shininess);
    if (*keyword == "Ni") return read_scalar(operands, current_.optical_density);
    if (*keyword == "d") return read_scalar(operands, current_.dissolve);
    if (*keyword == "illum") {
      const auto token = operands.next();
      // parse_byte takes whole numbers from 0 to 255 only, so "illum 2.0" and "illum 256" both
      // fail.
      const auto model = token ? numbers::parse_byte(*token) : std::nullopt;
      if (!model) return std::unexpected(ObjLoadError::MaterialParseError);
      current_.illumination_model = *model;
      return {};
    }
    const auto* texture =
        std::find_if(std::begin(kTextureKeywords), std::end(kTextureKeywords),
                     [&](const TextureKeyword& k) { return k.keyword == *keyword; });
    if (texture != std::end(kTextureKeywords)) {
      if (rest.empty()) return std::unexpected(ObjLoadError::MaterialParseError);
      // Options stay in the stored text: "map_Kd -s 2 2 wood.png" keeps "-s 2 2 wood.png". A
      // second map for the same slot replaces the first.
      texture_field(current_, texture->slot) = std::string(rest);
      return {};
    }
    // Unknown keywords are kept as raw text instead of failing, possibly with an empty value; a
    // repeated keyword keeps its last value.
    current_.extra_params.insert_or_assign(std::string(*keyword), std::string(rest));
    return {};
  }

  // Callable only on an rvalue because it moves the library out. It must close the last material,
  // which no later "newmtl" does.
  MaterialLibrary finish() && {
    close_material();
    return std::move(library_);
  }

 private:
  // Statements before the first "newmtl" shape a nameless material that is dropped here.
  void close_material() {
    if (current_.name.empty()) return;
    // The size before push_back is the index the material is about to get, and the name must be
    // copied before the move. With "red", "blue", "red", all three stay in `materials` and "red"
    // maps to 2.
    library_.positions.insert_or_assign(current_.name, library_.materials.size());
    library_.materials.push_back(std::move(current_));
  }

  ObjMaterial current_;
  MaterialLibrary library_;
};

// Stops a file that grows while it is read from being read past the cap.
class CappedSource final : public ByteSource {
 public:
  CappedSource(ByteSource& inner, std::uint64_t cap) : inner_(inner), left_(cap) {}

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override {
    // Ask for one byte beyond the cap so an over-long file shows itself.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_ + 1));
    auto count = inner_.read(buffer.first(wanted));
    if (!count) return count;
    // With 2 bytes left the read asks for up to 3, and getting 3 proves the excess. At 0 left it
    // still asks for 1, so a file of exactly the cap ends normally with a count of 0.
    if (*count > left_) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    left_ -= *count;
    return count;
  }

 private:
  ByteSource& inner_;
  // Bytes that may still be delivered; the check above the subtraction keeps it from wrapping.
  std::uint64_t left_;
};

}  // namespace

std::expected<MaterialLibrary, ObjLoadError> load_mtl(ByteSource& source) {
  MtlLoad load;
  if (auto read = read_statements(source, load); !read) return std::unexpected(read.error());
  return std::move(load).finish();
}

std::expected<MaterialLibrary, ObjLoadError> load_mtl_file(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return std::unexpected(ObjLoadError::OpenFileFailed);
  return load_mtl_file(std::move(*file));
}

std::expected<MaterialLibrary, ObjLoadError> load_mtl_file(FileSource file) {
  // This rejects a file already too large before any reading; a size of exactly the limit passes.
  if (!file.is_regular_file() || file.size() > kMaxMaterialLibraryBytes) {
    return std::unexpected(ObjLoadError::OpenFileFailed);
  }
  // `capped` refers to `file`, which is this function's own parameter and so outlives the load.
  CappedSource capped(file, kMaxMaterialLibraryBytes);
  return load_mtl(capped);
}

}  // namespace obj
