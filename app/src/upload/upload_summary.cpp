// Writing the upload summary.
#include "quenby/upload/upload_summary.hpp"

#include <nlohmann/json.hpp>

namespace quenby::upload {

std::string upload_summary_json(const UploadSummary& summary) {
  // Error texts come from files and the server: any bytes that are not UTF-8 are replaced
  // rather than failing the answer.
  return nlohmann::json::array({summary.uploaded, summary.total, summary.errors})
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quenby::upload
