/* A bare WebKitGTK window: the least a program needs to show the built web
 * client. It serves the files of the dist folder from disk under the same
 * origin the program uses (app://localhost, unknown paths answered with the
 * start page), in a 1280 x 820 window, with the engine's default settings.
 *
 *   bare_webview [DIST_DIR]
 *
 * FW_WEBVIEW_AUTOMATION=1 lets WebKitWebDriver drive it, as the measuring
 * script does with the program; FW_WEBVIEW_HARDWARE_ACCELERATION=off switches
 * hardware acceleration off, to compare like with like. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* The default folder; main replaces it with the last argument that does not begin with '-'. */
static const char* dist_dir = BARE_DIST_DIR;
/* The single web view, kept global so that automation_view can hand it to a WebDriver session
   instead of a new one. */
static WebKitWebView* view;

/* Looks only at the last dot of the whole path, so a path with no dot or with an unknown extension
   is served as HTML: "logo.webp" gives "text/html". */
static const char* content_type_for(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "text/html";
  if (!strcmp(dot, ".js") || !strcmp(dot, ".mjs")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".jpg") || !strcmp(dot, ".jpeg")) return "image/jpeg";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".json")) return "application/json";
  return "text/html";
}

/* Maps the request path under dist_dir; anything that is not a regular file, a directory included,
   is answered with index.html, so "/tasks/42" gets the start page. */
static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  /* An empty or missing path maps to the folder itself, which then fails the regular-file test and
     falls back to index.html. */
  char* file = g_build_filename(dist_dir, path && *path ? path : "/", NULL);
  if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    g_free(file);
    file = g_build_filename(dist_dir, "index.html", NULL);
  }
  GFile* gfile = g_file_new_for_path(file);
  GError* error = NULL;
  GFileInputStream* stream = g_file_read(gfile, NULL, &error);
  /* When even the fallback cannot be opened, the GError goes to WebKit as the request's failure
     and is freed here. */
  if (!stream) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, NULL, NULL);
    /* A length of -1 tells WebKit the size is unknown when the size query fails. */
    gint64 size = info ? g_file_info_get_size(info) : -1;
    const char* type = content_type_for(file);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
    webkit_uri_scheme_response_set_content_type(response, type);
    /* The content type is given twice: on the response and again as an HTTP header. */
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    if (info) g_object_unref(info);
    g_object_unref(stream);
  }
  g_object_unref(gfile);
  g_free(file);
}

static WebKitWebView* automation_view(WebKitAutomationSession* session, gpointer unused) {
  (void)session;
  (void)unused;
  return view;
}

/* For each automation session: names the application after the program name and answers the
   session's create-web-view signal with the existing view. */
static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer unused) {
  (void)context;
  (void)unused;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* gtk_init has already removed GTK's own options from argv; of the rest, any argument without a
     leading '-' becomes the folder and options are ignored. */
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') dist_dir = argv[i];
  }
  const char* automation = g_getenv("FW_WEBVIEW_AUTOMATION");
  /* Only the exact value "1" turns automation on. */
  const gboolean automated = automation && !strcmp(automation, "1");

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  /* The automation flag is passed at construction, together with the context that holds the "app"
     handler. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "is-controlled-by-automation", automated, NULL));
  const char* acceleration = g_getenv("FW_WEBVIEW_HARDWARE_ACCELERATION");
  /* Only the value "off" changes the policy; any other value keeps the engine's default. */
  if (acceleration && !strcmp(acceleration, "off")) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  /* Closing the window ends gtk_main, after which main returns 0. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_main();
  return 0;
}
