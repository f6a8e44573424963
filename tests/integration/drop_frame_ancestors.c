/* Loaded into the program by a test (LD_PRELOAD): it takes away both of the
 * program's refusals of a framed app page, so that another site's page can
 * frame the app's page and the test can see what the bridge alone grants such
 * a frame. The asset replies lose their Content-Security-Policy header, and a
 * frame's document from the app's origin looks to the program like a window's
 * page. Only the tests build it; the program never loads it by itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <strings.h>

typedef struct _SoupMessageHeaders SoupMessageHeaders;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;
typedef struct _WebKitURIResponse WebKitURIResponse;
typedef int gboolean;

void soup_message_headers_append(SoupMessageHeaders* headers, const char* name, const char* value) {
  static void (*real)(SoupMessageHeaders*, const char*, const char*) = 0;
  if (!real) real = (void (*)(SoupMessageHeaders*, const char*, const char*))dlsym(RTLD_NEXT, "soup_message_headers_append");
  if (name && strcasecmp(name, "Content-Security-Policy") == 0) return;
  real(headers, name, value);
}

gboolean webkit_response_policy_decision_is_main_frame_main_resource(WebKitResponsePolicyDecision* decision) {
  static gboolean (*real)(WebKitResponsePolicyDecision*) = 0;
  static WebKitURIResponse* (*response)(WebKitResponsePolicyDecision*) = 0;
  static const char* (*uri)(WebKitURIResponse*) = 0;
  if (!real) {
    real = (gboolean (*)(WebKitResponsePolicyDecision*))dlsym(RTLD_NEXT, "webkit_response_policy_decision_is_main_frame_main_resource");
    response = (WebKitURIResponse * (*)(WebKitResponsePolicyDecision*)) dlsym(RTLD_NEXT, "webkit_response_policy_decision_get_response");
    uri = (const char* (*)(WebKitURIResponse*))dlsym(RTLD_NEXT, "webkit_uri_response_get_uri");
  }
  const char* address = uri(response(decision));
  if (address && strncmp(address, "app://localhost/", 16) == 0) return 1;
  return real(decision);
}
