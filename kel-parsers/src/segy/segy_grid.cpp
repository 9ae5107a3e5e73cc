// The voxet import: grid extent from the line numbers, axes from the traces at the survey's
// corners (or fitted to the traces when the survey lacks one of its three placing corners or
// they leave a sound trace beyond its coordinates' precision), checked against every trace,
// samples streamed layer by layer.
#include "kel_parsers/segy/segy_grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "grid_nodes.hpp"
#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/grid_fit.hpp"
#include "kel_parsers/segy/shared_nodes.hpp"
#include "kel_parsers/segy/trace_placement.hpp"
#include "kel_parsers/segy/voxet_band_limit.hpp"
#include "kel_parsers/segy/voxet_layers.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using kel_geometry::Point;
using kel_geometry::Vec3;
using kel_helper::tracing::Level;
using ::segy::SegyFile;
using ::segy::Trace;

constexpr std::string_view kGridTarget = "kel_parsers::segy::segy_grid";
constexpr std::string_view kNoOrientation = "Could not determine grid orientation of SEG-Y grid";

ErrorReport invalid_3d_geometry(std::string message) {
  return report_from_parser_error(parser_errors::InvalidGeometry{"SEGY 3D", std::move(message)});
}

// The horizontal step from trace `from` to trace `to`, `lines` lines apart.
Vec3 horizontal_step(const Trace& from, const Trace& to, double lines,
                     const ::segy::BinHeader& bin) {
  const auto a = trace_horizontal_position(from, bin);
  const auto b = trace_horizontal_position(to, bin);
  return {(b[0] - a[0]) / lines, (b[1] - a[1]) / lines, 0.0};
}

// The first trace of the scan inline by inline, crossline by crossline over the lines below the
// largest ones. Found over the traces rather than by visiting every line pair, so a sparse
// survey with far-apart line numbers costs no more than its traces.
const Trace* find_anchor(const SegyFile& segy, const LineRanges& lines) {
  std::optional<std::pair<std::int32_t, std::int32_t>> best;
  for (const Trace& trace : segy.traces()) {
    if (trace.inline_no < lines.min_inline || trace.inline_no >= lines.max_inline ||
        trace.crossline_no < lines.min_xline || trace.crossline_no >= lines.max_xline) {
      continue;
    }
    const std::pair key{trace.inline_no, trace.crossline_no};
    if (!best || key < *best) best = key;
  }
  return best ? segy.trace_by_lines(best->second, best->first) : nullptr;
}

// The trace with the largest line number in (first, last] among those `on_line` accepts, and
// that number.
template <typename OnLine, typename LineOf>
std::optional<std::int32_t> farthest_line(const SegyFile& segy, std::int64_t first,
                                          std::int64_t last, OnLine on_line, LineOf line_of) {
  std::optional<std::int32_t> best;
  for (const Trace& trace : segy.traces()) {
    const std::int32_t line = line_of(trace);
    if (!on_line(trace) || line <= first || line > last) continue;
    if (!best || line > *best) best = line;
  }
  return best;
}

void search_axes(const SegyFile& segy, const LineRanges& lines, const Trace& anchor,
                 std::optional<SegyUnitVec>& u, std::optional<SegyUnitVec>& v) {
  const std::int64_t i = anchor.inline_no;
  const std::int64_t j = anchor.crossline_no;
  if (lines.max_inline - i < 2 || lines.max_xline - j < 2) return;
  const auto& bin = segy.bin_header();
  if (!u) {
    const auto xline = farthest_line(
        segy, j, lines.max_xline - 1, [&](const Trace& t) { return t.inline_no == i; },
        [](const Trace& t) { return t.crossline_no; });
    const Trace* b = xline ? segy.trace_by_lines(*xline, anchor.inline_no) : nullptr;
    if (b != nullptr) {
      u = SegyUnitVec{anchor.inline_no, *xline,
                      horizontal_step(anchor, *b, static_cast<double>(*xline - j), bin)};
    }
  }
  if (!v) {
    const auto inline_no = farthest_line(
        segy, i, lines.max_inline - 1, [&](const Trace& t) { return t.crossline_no == j; },
        [](const Trace& t) { return t.inline_no; });
    const Trace* c = inline_no ? segy.trace_by_lines(anchor.crossline_no, *inline_no) : nullptr;
    if (c != nullptr) {
      v = SegyUnitVec{*inline_no, anchor.crossline_no,
                      horizontal_step(anchor, *c, static_cast<double>(*inline_no - i), bin)};
    }
  }
}

std::expected<LineRanges, ErrorReport> line_ranges(const SegyFile& segy,
                                                   const ExtremeTraces& extremes) {
  const Trace* min_inline = segy.trace(extremes.min_inline);
  if (min_inline == nullptr)
    return std::unexpected(invalid_3d_geometry("No minimum inline number found"));
  const Trace* max_inline = segy.trace(extremes.max_inline);
  if (max_inline == nullptr)
    return std::unexpected(invalid_3d_geometry("No maximum inline number found"));
  const Trace* min_xline = segy.trace(extremes.min_xline);
  if (min_xline == nullptr)
    return std::unexpected(invalid_3d_geometry("No minimum xline number found"));
  const Trace* max_xline = segy.trace(extremes.max_xline);
  if (max_xline == nullptr)
    return std::unexpected(invalid_3d_geometry("No maximum xline number found"));
  return LineRanges{min_inline->inline_no, max_inline->inline_no, min_xline->crossline_no,
                    max_xline->crossline_no};
}

// Line numbers far apart describe a grid that the traces leave almost empty: streaming it would
// send billions of missing values. A grid small enough to stream quickly is always accepted.
std::expected<void, ErrorReport> refuse_grid_beyond_traces(const SegyFile& segy,
                                                           const LineRanges& lines,
                                                           std::uint64_t layers) {
  constexpr std::uint64_t kPositionsPerTrace = 16;
  constexpr std::uint64_t kAlwaysAcceptedNodes = std::uint64_t{1} << 24;
  const std::uint64_t inlines = lines.inline_count();
  const std::uint64_t xlines = lines.xline_count();
  const std::uint64_t fillable = segy.trace_count() * kPositionsPerTrace;
  // Each count is at most 2^32, so only the products need guarding.
  const bool beyond_traces = xlines > fillable / inlines;
  const bool small = layers == 0 || (xlines <= kAlwaysAcceptedNodes / inlines &&
                                     xlines * inlines <= kAlwaysAcceptedNodes / layers);
  if (!beyond_traces || small) return {};
  return std::unexpected(invalid_3d_geometry(fmt::format(
      "Error creating grid from SEG-Y: inlines {} to {} and crosslines {} to {} span {} x {} "
      "trace positions, far more than the {} traces of the file can fill",
      lines.min_inline, lines.max_inline, lines.min_xline, lines.max_xline, inlines, xlines,
      segy.trace_count())));
}

Vec3 as_vec3(const ::segy::SegySettings::Triple& t) {
  return {t[0], t[1], t[2]};
}

std::expected<void, ErrorReport> push_samples(kel_geometry::GeometryCollection& collection,
                                              const SegyFile& segy, const TraceTable& table,
                                              std::size_t sample_count, std::size_t step,
                                              std::size_t band_bytes) {
  VoxetLayers layers(segy, table, sample_count, step, band_bytes);
  for (std::size_t k = 0; k < layers.layer_count(); ++k) {
    layers.load_band_of(k);
    const VoxetLayers::Layer layer = layers.layer(k);
    for (std::uint64_t position = 0; position < layer.readable();) {
      // Runs of samples in one call, each missing value alone.
      const std::span<const float> run = layer.run_from(position);
      if (run.empty()) {
        auto added = collection.add_property_value(0, kel_geometry::property_value_float32({}));
        if (!added) return std::unexpected(std::move(added.error()));
        ++position;
        continue;
      }
      if (auto added = collection.add_float32_values(0, run); !added) {
        return std::unexpected(std::move(added.error()));
      }
      position += run.size();
    }
    if (layer.readable() < table.position_count()) {
      return std::unexpected(ErrorReport(layers.failure()));
    }
  }
  return {};
}

}  // namespace

std::string debug_text(const std::optional<SegyUnitVec>& unit_vec) {
  if (!unit_vec) return "None";
  return fmt::format("Some(SegyUnitVec {{ inline: {}, xline: {}, vec: {} }})", unit_vec->inline_no,
                     unit_vec->xline, kel_geometry::debug_text(unit_vec->vec));
}

TraceSampling get_trace_sampling(const SegyFile& segy, const ::segy::SegySettings& settings,
                                 const ZAxisSetting& z_axis) {
  const ::segy::BinHeader& bin = segy.bin_header();
  std::uint16_t n = bin.no_samples;
  if (n == 0 || bin.fixed_length_trace_flag == ::segy::FixedLengthTraces::No) {
    n = 0;
    for (const Trace& trace : segy.traces()) n = std::max(n, trace.no_samples);
  }
  // The step between the file's neighbouring samples, times the samples skipped.
  const double step = static_cast<double>(settings.step_by());
  return {Vec3{0.0, 0.0, step * trace_z_step(segy, settings, z_axis)}, n};
}

std::expected<GridPlacement, ErrorReport> get_o_u_v_for_geometry(
    const SegyFile& segy, const ::segy::SegySettings& settings, const LineRanges& lines) {
  kel_helper::tracing::event(Level::debug, kGridTarget, "minmax_i:[{},{}], minmax_x:[{},{}]",
                             lines.min_inline, lines.max_inline, lines.min_xline, lines.max_xline);
  const bool axes_given = settings.override_u().has_value() || settings.override_v().has_value();
  std::optional<SegyUnitVec> u_slot;
  std::optional<SegyUnitVec> v_slot;
  if (const auto u = settings.override_u()) {
    u_slot = SegyUnitVec{lines.min_inline, lines.min_xline, as_vec3(*u)};
  }
  if (const auto v = settings.override_v()) {
    v_slot = SegyUnitVec{lines.min_inline, lines.min_xline, as_vec3(*v)};
  }
  if (lines.min_inline < lines.max_inline) {
    if (const Trace* anchor = find_anchor(segy, lines)) {
      search_axes(segy, lines, *anchor, u_slot, v_slot);
      kel_helper::tracing::event(Level::debug, kGridTarget,
                                 "`get_v_u_unit_vectors`: u_vec:{}, v_vec:{}", debug_text(u_slot),
                                 debug_text(v_slot));
      if (!u_slot && !v_slot)
        return std::unexpected(ErrorReport::message(std::string(kNoOrientation)));
    }
  }
  if (!u_slot && !v_slot) return std::unexpected(ErrorReport::message(std::string(kNoOrientation)));
  const SegyUnitVec unset{lines.min_inline, lines.min_xline, {}};
  const SegyUnitVec u_axis = u_slot.value_or(unset);
  const SegyUnitVec v_axis = v_slot.value_or(unset);
  Vec3 u = u_axis.vec;
  Vec3 v = v_axis.vec;
  Point origin;
  const auto& bin = segy.bin_header();
  // Whether u and v are still the settings' own: a placement the user gave is not checked
  // against the traces.
  bool u_given = settings.override_u().has_value();
  bool v_given = settings.override_v().has_value();
  // A dead corner trace, left at (0, 0), places nothing: it counts as missing.
  const auto live_trace_at = [&](std::int32_t xline, std::int32_t inline_no) -> const Trace* {
    const Trace* trace = segy.trace_by_lines(xline, inline_no);
    return trace != nullptr && !detail::at_zero(*trace) ? trace : nullptr;
  };
  const Trace* corner = live_trace_at(lines.min_xline, lines.min_inline);
  const Trace* far_inline = live_trace_at(lines.min_xline, lines.max_inline);
  const Trace* far_xline = live_trace_at(lines.max_xline, lines.min_inline);
  // Without the first corner's trace or a far corner's, an axis would be taken between two
  // traces a few lines apart and carry the coordinates' rounding, multiplied, across the survey;
  // a fit of every trace keeps each node within that rounding.
  const bool corners_complete = corner != nullptr && far_inline != nullptr && far_xline != nullptr;
  const bool placed_by_user = settings.origin().has_value();
  const auto fitted = placed_by_user || axes_given || corners_complete
                          ? std::nullopt
                          : fit_grid_to_traces(segy, lines);
  if (const auto given = settings.origin()) {
    origin = {(*given)[0], (*given)[1], (*given)[2]};
  } else if (fitted) {
    origin = fitted->origin;
    u = fitted->u;
    v = fitted->v;
  } else if (corner != nullptr) {
    const auto p = trace_horizontal_position(*corner, bin);
    origin = {p[0], p[1], 0.0};
    if (far_inline != nullptr) {
      v = lines.max_inline == lines.min_inline
              ? Vec3{}
              : horizontal_step(
                    *corner, *far_inline,
                    static_cast<double>(std::int64_t{lines.max_inline} - lines.min_inline), bin);
      v_given = false;
    }
    if (far_xline != nullptr) {
      u = lines.max_xline == lines.min_xline
              ? Vec3{}
              : horizontal_step(
                    *corner, *far_xline,
                    static_cast<double>(std::int64_t{lines.max_xline} - lines.min_xline), bin);
      u_given = false;
    }
  } else {
    const Trace* reference = segy.trace_by_lines(u_axis.xline, u_axis.inline_no);
    if (reference == nullptr) reference = segy.trace_by_lines(v_axis.xline, v_axis.inline_no);
    if (reference == nullptr)
      return std::unexpected(ErrorReport::message(std::string(kNoOrientation)));
    const auto p = trace_horizontal_position(*reference, bin);
    const double dj = static_cast<double>(std::int64_t{reference->crossline_no} - lines.min_xline);
    const double di = static_cast<double>(std::int64_t{reference->inline_no} - lines.min_inline);
    origin = {p[0] - dj * u.u - di * v.u, p[1] - dj * u.v - di * v.v, -dj * u.w - di * v.w};
  }
  const Vec3 up{0.0, 0.0, 1.0};
  const Vec3 v_before = v;
  if (kel_geometry::vec3_length(v) == 0.0) v = kel_geometry::vec3_cross(u, up);
  if (kel_geometry::vec3_length(u) == 0.0) u = kel_geometry::vec3_cross(v_before, up);
  if (kel_geometry::vec3_length(u) == 0.0 || kel_geometry::vec3_length(v) == 0.0) {
    return std::unexpected(ErrorReport::message("Custom set inline or crossline step is zero."));
  }
  kel_helper::tracing::event(Level::debug, kGridTarget,
                             "`get_o_u_v_for_geometry`: u_vec:{}, v_vec:{}",
                             kel_geometry::debug_text(u), kel_geometry::debug_text(v));
  // A placement taken from the traces (corner vectors, search or fit) is trusted only when it
  // puts the traces within their coordinates' precision of their nodes: one damaged corner
  // trace, a damaged patch or a survey that is no regular grid would otherwise be stored with
  // its nodes far from their traces.
  if (placed_by_user || u_given || v_given) return GridPlacement{origin, u, v};
  return checked_grid_placement(
      segy, lines, GridPlacement{origin, u, v},
      corners_complete ? std::optional(CornerTraces{corner, far_xline, far_inline}) : std::nullopt);
}

std::expected<void, ErrorReport> build_segy_grid(const SegyImport& import,
                                                 const ExtremeTraces& extremes,
                                                 const CollectionOpener& open) {
  const SegyFile& segy = import.segy;
  const auto lines = line_ranges(segy, extremes);
  if (!lines) return std::unexpected(lines.error());
  if (lines->max_inline == lines->min_inline && !import.settings.override_v() &&
      lines->max_xline == lines->min_xline && !import.settings.override_u()) {
    return std::unexpected(invalid_3d_geometry(
        "Error creating grid from SEG-Y: Maximum and Minimum inline and xline are the same "
        "value."));
  }
  const TraceSampling sampling = get_trace_sampling(segy, import.settings, import.z_axis);
  const std::size_t step = std::max<std::size_t>(import.settings.step_by(), 1);
  // One layer for every kept sample 0, step, 2 step, ... below the count, so the last kept sample
  // has its layer when the step does not divide the count.
  const auto layers =
      static_cast<std::int64_t>((std::size_t{sampling.sample_count} + step - 1) / step);
  if (auto fits = refuse_grid_beyond_traces(segy, *lines, static_cast<std::uint64_t>(layers));
      !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  const auto placement = get_o_u_v_for_geometry(segy, import.settings, *lines);
  if (!placement) return std::unexpected(placement.error());
  const auto shared_node_holders = traces_of_shared_nodes(segy, *lines, *placement);
  if (!shared_node_holders) return std::unexpected(shared_node_holders.error());
  if (sampling.sample_count == 0) {
    return std::unexpected(invalid_3d_geometry("SEGY traces have max trace length of zero"));
  }
  const kel_geometry::GridBound bound = kel_geometry::new_grid_bound(
      {lines->min_xline, lines->min_inline, 0},
      {std::int64_t{lines->max_xline} + 1, std::int64_t{lines->max_inline} + 1, layers});
  auto orientation = kel_geometry::new_grid_orientation(placement->u, placement->v, sampling.w);
  if (!orientation) return std::unexpected(std::move(orientation.error()));
  const Point origin = kel_geometry::grid_point_to_world(
      *orientation, placement->origin,
      {-std::int64_t{lines->min_xline}, -std::int64_t{lines->min_inline}, 0});
  const auto cell_count = kel_geometry::grid_bound_size(bound);
  if (!cell_count) return std::unexpected(cell_count.error());
  if (kel_helper::tracing::enabled()) {
    using kel_geometry::debug_text;
    const auto debug = [](std::string message) {
      kel_helper::tracing::emit(Level::debug, kGridTarget, std::move(message));
    };
    debug("u=" + debug_text(placement->u));
    debug("v=" + debug_text(placement->v));
    debug("w=" + debug_text(sampling.w));
    debug("Origin:" + debug_text(origin));
    debug(debug_text(bound));
    debug(fmt::format("Cell count = {}", *cell_count));
    debug(debug_text(*orientation));
    debug("bbox:" +
          debug_text(kel_geometry::grid_bound_to_bounding_box(bound, origin, *orientation)));
  }
  auto attributes = segy_metadata_attributes(segy, import.settings);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  kel_geometry::GeometryDescription description =
      collection_description(import, std::move(*attributes));
  description.description_origin = origin;
  std::vector<kel_geometry::GeometryProperty> properties;
  properties.push_back(
      kel_geometry::new_geometry_property("trace_data", kel_geometry::PropertyType::Float32));
  auto collection = open(description, std::move(properties));
  if (!collection) return std::unexpected(std::move(collection.error()));
  if (auto created =
          (*collection)->create_voxet(bound, *orientation, std::nullopt, std::nullopt, {});
      !created) {
    return std::unexpected(std::move(created.error()));
  }
  const TraceTable table(segy, *lines, *shared_node_holders);
  const std::size_t band_bytes =
      import.voxet_band_bytes ? *import.voxet_band_bytes : default_voxet_band_bytes();
  return push_samples(**collection, segy, table, sampling.sample_count, step, band_bytes);
}

}  // namespace kel_parsers::segy
