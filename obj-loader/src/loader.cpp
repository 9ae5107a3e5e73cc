// The OBJ statement grammar and the load state it fills; model cuts hand over to export_mesh.
#include "obj/loader.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "line_reader.hpp"
#include "mesh_export.hpp"
#include "numbers.hpp"
#include "text.hpp"

namespace obj {
namespace {

// Reads exactly `count` numbers from the next operands, or nothing.
template <class T, std::size_t N>
bool read_numbers(text::Tokens& operands, std::array<T, N>& values) {
  for (T& value : values) {
    const auto token = operands.next();
    if (!token) return false;
    const auto number = numbers::parse_float<T>(*token);
    if (!number) return false;
    value = *number;
  }
  return true;
}

template <class T, std::size_t N>
void append(std::vector<T>& list, const std::array<T, N>& values) {
  list.insert(list.end(), values.begin(), values.end());
}

// "o" and "g" name the model with the whole rest of the line, inner spacing kept. The first
// character is dropped as a whole UTF-8 character, so a line opening with a multi-byte
// character cannot split it.
std::string object_name(std::string_view line) {
  const std::string_view name = text::trim(line.substr(text::first_character_length(line)));
  return std::string(name.empty() ? kUnnamedObject : name);
}

// "usemtl" takes the text after the first plain space, whatever other whitespace precedes it.
std::string_view usemtl_name(std::string_view line) {
  const std::size_t space = line.find(' ');
  return space == std::string_view::npos ? std::string_view{} : text::trim(line.substr(space + 1));
}

template <ObjFloat F>
class ObjLoad {
 public:
  ObjLoad(const ObjLoadOptions& options, const MaterialLoader& material_loader)
      : options_(options), material_loader_(material_loader) {}

  // Material names are keys compared byte for byte, whatever code page the exporter wrote them
  // in (Latin-1 "é" is no UTF-8): a name never stops the geometry.
  static bool takes_any_bytes(std::string_view line) {
    const auto keyword = text::Tokens(line).next();
    return keyword == "usemtl" || keyword == "mtllib";
  }

  std::expected<void, ObjLoadError> statement(std::string_view line) {
    text::Tokens operands(line);
    const auto keyword = operands.next();
    if (!keyword || keyword->front() == '#') return {};
    if (*keyword == "v") return vertex(operands);
    if (*keyword == "vt")
      return values<2>(operands, lists_.texcoords, ObjLoadError::TexcoordParseError);
    if (*keyword == "vn")
      return values<3>(operands, lists_.normals, ObjLoadError::NormalParseError);
    if (*keyword == "l" && options_.skip_line_elements) {
      ++skipped_line_elements_;
      return {};
    }
    if (*keyword == "f" || *keyword == "l") return face(operands);
    if (*keyword == "o" || *keyword == "g") {
      if (!pending_.empty()) {
        if (auto cut = cut_model(name_); !cut) return cut;
      }
      name_ = object_name(line);
      return {};
    }
    if (*keyword == "mtllib") return material_library(operands);
    if (*keyword == "usemtl") return use_material(line);
    return {};
  }

  std::expected<ObjLoadResult<F>, ObjLoadError> finish() && {
    if (auto cut = cut_model(name_); !cut) return std::unexpected(cut.error());
    ObjLoadResult<F> result{std::move(models_), {}, skipped_line_elements_};
    if (materials_.empty() && material_failure_) {
      result.materials = std::unexpected(*material_failure_);
    } else {
      result.materials = std::move(materials_);
    }
    return result;
  }

 private:
  std::expected<void, ObjLoadError> vertex(text::Tokens& operands) {
    std::array<F, 3> position{};
    if (!read_numbers(operands, position)) {
      return std::unexpected(ObjLoadError::PositionParseError);
    }
    append(lists_.positions, position);
    // A colour is optional and all or nothing: anything but three numbers adds none.
    std::array<float, 3> color{};
    if (read_numbers(operands, color)) append(lists_.colors, color);
    return {};
  }

  template <std::size_t N>
  std::expected<void, ObjLoadError> values(text::Tokens& operands, std::vector<F>& list,
                                           ObjLoadError failure) {
    std::array<F, N> read{};
    if (!read_numbers(operands, read)) return std::unexpected(failure);
    append(list, read);
    return {};
  }

  std::expected<void, ObjLoadError> face(text::Tokens& operands) {
    const ValueCounts counts = lists_.counts();
    std::size_t length = 0;
    while (const auto token = operands.next()) {
      auto reference = parse_face_vertex(*token, counts);
      if (!reference) return std::unexpected(reference.error());
      pending_.references.push_back(*reference);
      ++length;
    }
    pending_.lengths.push_back(length);
    return {};
  }

  std::expected<void, ObjLoadError> material_library(text::Tokens& operands) {
    const auto name = operands.next();
    if (!name) return std::unexpected(ObjLoadError::MaterialParseError);
    std::expected<MaterialLibrary, ObjLoadError> library =
        std::unexpected(ObjLoadError::OpenFileFailed);
    if (material_loader_) library = material_loader_(*name);
    if (!library) {
      material_failure_ = library.error();
      return {};
    }
    const std::size_t offset = materials_.size();
    for (auto& [material_name, position] : library->positions) {
      std::size_t merged = 0;
      // A loader that reports absurd positions must not wrap onto a real material.
      if (__builtin_add_overflow(position, offset, &merged)) continue;
      material_map_.insert_or_assign(material_name, merged);
    }
    materials_.insert(materials_.end(), std::make_move_iterator(library->materials.begin()),
                      std::make_move_iterator(library->materials.end()));
    return {};
  }

  std::expected<void, ObjLoadError> use_material(std::string_view line) {
    const std::string_view name = usemtl_name(line);
    if (name.empty()) return std::unexpected(ObjLoadError::MaterialParseError);
    std::optional<std::size_t> material;
    if (const auto found = material_map_.find(std::string(name)); found != material_map_.end()) {
      material = found->second;
    }
    if (material == material_) return {};
    if (!pending_.empty()) {
      // The faces so far belong to the old material; the object's name carries on.
      if (auto cut = cut_model(name_); !cut) return cut;
    }
    material_ = material;
    return {};
  }

  std::expected<void, ObjLoadError> cut_model(const std::string& name) {
    auto mesh = export_mesh(lists_, pending_, options_, material_, scratch_);
    if (!mesh) return std::unexpected(mesh.error());
    models_.push_back(ObjModel<F>{std::move(*mesh), name});
    pending_.clear();
    return {};
  }

  ObjLoadOptions options_;
  const MaterialLoader& material_loader_;
  ValueLists<F> lists_;
  PendingFaces pending_;
  ExportScratch scratch_;
  std::string name_{kUnnamedObject};
  std::optional<std::size_t> material_;
  std::vector<ObjMaterial> materials_;
  std::unordered_map<std::string, std::size_t> material_map_;
  // Kept apart from the list: a later library may still load materials.
  std::optional<ObjLoadError> material_failure_;
  std::vector<ObjModel<F>> models_;
  std::size_t skipped_line_elements_ = 0;
};

}  // namespace

template <ObjFloat F>
std::expected<ObjLoadResult<F>, ObjLoadError> load_obj_models(
    ByteSource& source, const ObjLoadOptions& options, const MaterialLoader& material_loader) {
  ObjLoad<F> load(options, material_loader);
  if (auto read = read_statements(source, load); !read) return std::unexpected(read.error());
  return std::move(load).finish();
}

template std::expected<ObjLoadResult<float>, ObjLoadError> load_obj_models<float>(
    ByteSource&, const ObjLoadOptions&, const MaterialLoader&);
template std::expected<ObjLoadResult<double>, ObjLoadError> load_obj_models<double>(
    ByteSource&, const ObjLoadOptions&, const MaterialLoader&);

}  // namespace obj
