// Answers the web view's requests to the app's origin from memory.
#include "asset_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "quenby/shell/gobject_ptr.hpp"
#include "quenby/shell/page_origin.hpp"

namespace quenby {
namespace {

// Registers the app's URI scheme with a WebKit context and answers its requests from the asset
// table. The table's address travels as the handler's user data to serve(), which checks the URI
// and asks the table for the path. Both outcomes, the file's bytes or a short error text, go
// through finish(), which wraps them in a stream, sets status and headers and completes the
// request. The stream takes its own reference to the body, so serve() releases its reference
// afterwards.
void finish(WebKitURISchemeRequest* request, int status, std::string_view reason,
            std::string_view content_type, GBytes* body, bool is_document) {
  const auto size = static_cast<gint64>(g_bytes_get_size(body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, std::string(reason).c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header map is what WebKit's nosniff check reads, so the type goes there too.
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (is_document) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(page_origin::content_security_policy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& assets = *static_cast<const assets::AssetTable*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The path alone does not show which origin was asked for, so the full URI is checked before the
  // table is searched. A null URI or path ends as not_found too.
  auto served = (uri != nullptr && page_origin::is_app_uri(uri) && path != nullptr)
                    ? assets.serve(path)
                    : std::unexpected(assets::AssetError{assets::AssetErrorKind::not_found, ""});
  if (!served) {
    static constexpr std::string_view not_found = "not found";
    GBytes* body = g_bytes_new_static(not_found.data(), not_found.size());
    // An unknown path gives 404; any other kind, such as an asset that fails to decompress, gives
    // 500.
    const bool missing = served.error().kind == assets::AssetErrorKind::not_found;
    finish(request, missing ? 404 : 500, missing ? "Not Found" : "Internal Server Error",
           "text/plain", body, false);
    g_bytes_unref(body);
    return;
  }
  // The bytes move to the heap because WebKit may read the stream after this function has
  // returned. The GBytes borrows them without copying, and its free function deletes the vector
  // when the last reference goes.
  auto* owned = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
  // The path compared is the table's own, not the requested one, so a request for "/" also counts
  // as the document and gets the content security policy.
  finish(request, 200, "OK", served->content_type, body, served->path == assets::document_path);
  g_bytes_unref(body);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const assets::AssetTable& assets) {
  const std::string scheme(page_origin::scheme);
  // The null destroy notifier leaves the table with its owner; WebKit only borrows it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<assets::AssetTable*>(&assets), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace quenby
