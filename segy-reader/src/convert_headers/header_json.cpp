// JSON texts of the binary header and the tape label, attached to imports as metadata.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "../utf8.hpp"
#include "segy/headers.hpp"

namespace segy {
namespace {

using Json = nlohmann::ordered_json;

// Turns an enum into the string that name() gives for it, so enum fields appear in the JSON as
// names and not as numeric codes.
template <class E>
std::string text(E value) {
  return std::string(name(value));
}

// Label bytes up to the first NUL, as UTF-8 with invalid sequences replaced.
template <std::size_t N>
std::string label_text(const std::array<std::uint8_t, N>& bytes) {
  // Without a NUL, end is bytes.end() and the whole field is used; a NUL in the first byte gives
  // an empty string. The bytes A, B, 0, C give "AB".
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return detail::decode_utf8_lossy(
      std::span<const unsigned char>(bytes.data(), static_cast<std::size_t>(end - bytes.begin())));
}

// Runs fill on an empty ordered object and serializes the result. Keys come out in the order fill
// assigns them, so moving an assignment in a to_json method changes the text.
template <class Fill>
SegyResult<std::string> dump(Fill&& fill) {
  // Only the JSON library's own exceptions become a SegyError; others, such as a failed
  // allocation, pass through to the caller.
  try {
    Json json;
    fill(json);
    // dump() without arguments writes one line and throws on strings that are not valid UTF-8,
    // which is why label bytes go through label_text first.
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    // The exception text is all that is kept; SegyError::json_source hands it out again.
    return std::unexpected(SegyError(errors::SerdeError{e.what()}));
  }
}

}  // namespace

SegyResult<std::string> BinHeader::to_json() const {
  return dump([this](Json& j) {
    j["job_id"] = job_id;
    j["line_number"] = line_number;
    j["reel_number"] = reel_number;
    j["no_traces"] = no_traces;
    j["no_aux_traces"] = no_aux_traces;
    j["sample_interval"] = sample_interval;
    j["sample_interval_original"] = sample_interval_original;
    j["no_samples"] = no_samples;
    j["no_samples_original"] = no_samples_original;
    // Fields wrapped in text() are enums; the others go in with their own type.
    j["sample_format_code"] = text(sample_format_code);
    j["ensemble_fold"] = ensemble_fold;
    j["sorting_code"] = text(sorting_code);
    j["vertical_sum"] = vertical_sum;
    j["sweep_frequency_start"] = sweep_frequency_start;
    j["sweep_frequency_end"] = sweep_frequency_end;
    j["sweep_length"] = sweep_length;
    j["sweep_type"] = text(sweep_type);
    j["sweep_channel_trace_no"] = sweep_channel_trace_no;
    j["sweep_taper_at_start"] = sweep_taper_at_start;
    j["sweep_taper_at_end"] = sweep_taper_at_end;
    j["taper_type"] = text(taper_type);
    j["correlated_traces"] = text(correlated_traces);
    j["binary_gain_recovered"] = text(binary_gain_recovered);
    j["amplitude_recovery_method"] = text(amplitude_recovery_method);
    j["measurement_system"] = text(measurement_system);
    j["impulse_signal_polarity"] = text(impulse_signal_polarity);
    j["vibratory_polarity_code"] = text(vibratory_polarity_code);
    j["segy_revision_number"] = segy_revision_number;
    j["fixed_length_trace_flag"] = text(fixed_length_trace_flag);
    j["extended_header_count"] = extended_header_count;
    j["time_basis_code"] = text(time_basis_code);
    j["binary_flag_direction_is_le"] = binary_flag_direction_is_le;
  });
}

SegyResult<std::string> TapeLabel::to_json() const {
  return dump([this](Json& j) {
    j["storage_unit_seq_no"] = label_text(storage_unit_seq_no);
    j["segy_revision_no"] = label_text(segy_revision_no);
    j["storage_unit_structure"] = label_text(storage_unit_structure);
    j["binding_number"] = label_text(binding_number);
    // The one label field written without label_text, because decode_tape_label has already parsed
    // it into a number.
    j["max_block_size"] = max_block_size;
    j["producing_organisation_code"] = label_text(producing_organisation_code);
    j["creation_date"] = label_text(creation_date);
    j["serial_number"] = label_text(serial_number);
    j["external_label"] = label_text(external_label);
    j["recording_entity"] = label_text(recording_entity);
    j["extra"] = label_text(extra);
  });
}

}  // namespace segy
