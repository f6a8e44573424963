/*
 * Serves requests for the private asset scheme. Each asset is looked up on a worker thread and
 * answered from the main loop. onRequest fails the refused-navigation address at once. Otherwise
 * it gives the GTask a Job holding the asset table and URI, plus a reference to the request.
 * serveInThread returns a heap AssetResponse, with 500 when there is no table. finish turns that
 * response into a stream, status and headers for the engine.
 */
#include <libsoup/soup.h>

#include "internal.hpp"

namespace fw::gtk {

namespace {

struct Job {
  const Assets* assets;
  std::string uri;
};

// The free function passed with the result deletes the response if finish never takes it.
void serveInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  auto* response = new AssetResponse(job->assets ? serveAssetRequest(*job->assets, job->uri, kAssetOrigin)
                                                 : AssetResponse{500, "text/plain", {}, {}});
  g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<AssetResponse*>(p); });
}

void finish(GObject*, GAsyncResult* result, gpointer data) {
  // Adopts the reference onRequest took, so every return path releases it.
  auto request = GRef<WebKitURISchemeRequest>::adopt(static_cast<WebKitURISchemeRequest*>(data));
  std::unique_ptr<AssetResponse> response(
      static_cast<AssetResponse*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  // No pointer came back from the task, so the request fails with a generic error.
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset request failed");
    webkit_uri_scheme_request_finish_error(request.get(), error);
    g_error_free(error);
    return;
  }
  // The decoded buffer itself goes to the engine: the stream's bytes own it.
  const std::size_t size = response->body.size();
  // The GBytes now owns the body and frees it through ByteBuffer::free; the unique_ptr then frees
  // only the emptied response.
  std::uint8_t* body = response->body.release();
  GBytes* bytes = g_bytes_new_with_free_func(body, size, ByteBuffer::free, body);
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);

  auto reply = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response->status),
                                        response->status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply.get(), response->contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool hasContentType = false;
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The name is matched without regard to case, so any spelling of Content-Type from the table
    // stops the fallback below.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) hasContentType = true;
  }
  if (!hasContentType) soup_message_headers_append(headers, "Content-Type", response->contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri && kRefusedNavigationUri == uri) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "navigation refused");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* job = new Job{static_cast<const Assets*>(data), webkit_uri_scheme_request_get_uri(request)};
  // Decoding runs on the worker pool; the answer is sent from the main loop.
  GTask* task = g_task_new(nullptr, nullptr, finish, g_object_ref(request));
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, serveInThread);
  // Drops only this function's reference; the running task keeps itself alive until finish.
  g_object_unref(task);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const Assets* assets) {
  // No destroy function is given, so the asset table must outlive the context.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, onRequest, const_cast<Assets*>(assets), nullptr);
}

}  // namespace fw::gtk
