// GDAL's HTTP entry, answering every request with a failure of its own.
#include "kel_parsers/confinement/http_refusal.hpp"

#include <cpl_conv.h>
#include <cpl_http.h>

#include <mutex>

#include "kel_parsers/confinement/refused_access.hpp"

namespace kel_parsers::confinement {
namespace {

// GDAL frees the result with CPLHTTPDestroyResult, so it is made with GDAL's allocator. A result
// with an error, rather than none, is what every caller of the entry expects of a failed fetch.
CPLHTTPResult* refuse_fetch(const char* url, CSLConstList /*options*/,
                            GDALProgressFunc /*progress*/, void* /*progress_data*/,
                            CPLHTTPFetchWriteFunc /*write*/, void* /*write_data*/,
                            void* /*user_data*/) {
  note_refused_access(RefusedAccess::Kind::Address, url == nullptr ? "" : url);
  auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  result->nStatus = 1;
  result->pszErrBuf = CPLStrdup("no address is fetched while files are read");
  return result;
}

}  // namespace

void refuse_gdal_http_requests() {
  static std::once_flag refused;
  std::call_once(refused, [] { CPLHTTPSetFetchCallback(refuse_fetch, nullptr); });
}

}  // namespace kel_parsers::confinement
