// Window and web view queries, in physical pixels (logical × scale factor),
// and the maximise toggle.

#include "core_services.hpp"

namespace fw::gtk {

namespace {

using nlohmann::json;

// Gives GTK's integer scale factor for the window. Every size and position below multiplies
// logical pixels by it, so 800 logical pixels at scale 2 answer 1600.
int scaleOf(WindowImpl* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w->window)); }

// Scales a logical width and height into physical pixels for the answer.
json size(double width, double height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
json position(double x, double y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// Before the window is realized it has no GDK surface. The state is then empty, so every flag test
// on it answers false.
GdkWindowState stateOf(WindowImpl* w) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  return surface ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
}

// Describes a monitor, or answers null when there is none. Each monitor uses its own scale, not
// the window's, and its work area is the part GDK leaves free of panels. A monitor without a model
// name gets a null name.
json monitorJson(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", size(geometry.width, geometry.height, scale)},
          {"position", position(geometry.x, geometry.y, scale)},
          {"workArea", {{"size", size(work.width, work.height, scale)}, {"position", position(work.x, work.y, scale)}}},
          {"scaleFactor", scale}};
}

GdkDisplay* displayOf(WindowImpl* w) { return gtk_widget_get_display(GTK_WIDGET(w->window)); }

// Every answer below is about the window `label` (default the caller's).
template <class F>
Answer withWindow(AppImpl& app, const Invocation& call, F f) {
  // The window comes from the call's arguments; if it cannot be found, that error is the answer
  // and `f` never runs.
  FW_TRY(w, Args(call).window(app));
  return f(w);
}

// Defines a handler whose body sees the chosen window as `w`. The body is taken as variadic so
// that commas inside it do not split the macro argument.
#define WINDOW_QUERY(fn, ...)                                                      \
  Answer fn(AppImpl& app, const Invocation& call) {                                \
    return withWindow(app, call, [&](WindowImpl* w) -> Answer { __VA_ARGS__; });   \
  }

// Takes no arguments and needs no window: the labels come straight from the app.
Answer getAllWindows(AppImpl& app, const Invocation&) { return json(app.windowLabels()); }

WINDOW_QUERY(scaleFactor, return json(scaleOf(w)))
WINDOW_QUERY(innerSize, {
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  return size(width, height, scaleOf(w));
})
WINDOW_QUERY(outerSize, {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkRectangle frame{};
  if (surface) {
    // Frame extents include the decorations, so this is larger than the inner size when the window
    // manager draws a frame.
    gdk_window_get_frame_extents(surface, &frame);
  } else {
    // Without a surface there is no frame to measure, so the window's own size is answered and
    // outer and inner size agree.
    gtk_window_get_size(w->window, &frame.width, &frame.height);
  }
  return size(frame.width, frame.height, scaleOf(w));
})
WINDOW_QUERY(innerPosition, {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  int x = 0, y = 0;
  if (surface) {
    // Gives the client area's origin in root coordinates, which excludes a title bar drawn by the
    // window manager.
    gdk_window_get_origin(surface, &x, &y);
  } else {
    // Without a surface, GTK's own idea of the window position is used.
    gtk_window_get_position(w->window, &x, &y);
  }
  return position(x, y, scaleOf(w));
})
WINDOW_QUERY(outerPosition, {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkRectangle frame{};
  if (surface) {
    // Gives the top-left corner of the frame, decorations included.
    gdk_window_get_frame_extents(surface, &frame);
  } else {
    // Without a surface, the window position is answered, so outer and inner position agree.
    gtk_window_get_position(w->window, &frame.x, &frame.y);
  }
  return position(frame.x, frame.y, scaleOf(w));
})
WINDOW_QUERY(title, return json(w->title()))
// The desktop's preference as GTK sees it: a dark variant asked for, or a
// theme named as dark.
WINDOW_QUERY(theme, {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w->window));
  gboolean preferDark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &name, nullptr);
  std::string themeName = name ? name : "";
  g_free(name);
  bool dark = preferDark || themeName.ends_with("-dark") || themeName.ends_with("-Dark") ||
              themeName.ends_with(":dark");
  return json(dark ? "dark" : "light");
})
WINDOW_QUERY(isFullscreen, return json((stateOf(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0))
WINDOW_QUERY(isMinimized, return json((stateOf(w) & GDK_WINDOW_STATE_ICONIFIED) != 0))
WINDOW_QUERY(isMaximized, return json(gtk_window_is_maximized(w->window) != FALSE))
WINDOW_QUERY(isFocused, return json(gtk_window_has_toplevel_focus(w->window) != FALSE))
WINDOW_QUERY(isDecorated, return json(gtk_window_get_decorated(w->window) != FALSE))
WINDOW_QUERY(isResizable, return json(gtk_window_get_resizable(w->window) != FALSE))
// GTK 3 has no maximise or minimise switch of its own: a normal window can
// be minimised, and maximised when it can be resized.
WINDOW_QUERY(isMaximizable, {
  bool normal = gtk_window_get_type_hint(w->window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  return json(normal && gtk_window_get_resizable(w->window));
})
WINDOW_QUERY(isMinimizable, return json(gtk_window_get_type_hint(w->window) == GDK_WINDOW_TYPE_HINT_NORMAL))
WINDOW_QUERY(isClosable, return json(gtk_window_get_deletable(w->window) != FALSE))
WINDOW_QUERY(isVisible, return json(gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE))
WINDOW_QUERY(isEnabled, return json(gtk_widget_get_sensitive(GTK_WIDGET(w->window)) != FALSE))
WINDOW_QUERY(isAlwaysOnTop, return json((stateOf(w) & GDK_WINDOW_STATE_ABOVE) != 0))
WINDOW_QUERY(currentMonitor, {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
  return monitorJson(surface ? gdk_display_get_monitor_at_window(displayOf(w), surface) : nullptr);
})
WINDOW_QUERY(primaryMonitor, return monitorJson(gdk_display_get_primary_monitor(displayOf(w))))
WINDOW_QUERY(availableMonitors, {
  json list = json::array();
  GdkDisplay* display = displayOf(w);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    list.push_back(monitorJson(gdk_display_get_monitor(display, i)));
  return list;
})
WINDOW_QUERY(cursorPosition, {
  GdkSeat* seat = gdk_display_get_default_seat(displayOf(w));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return position(x, y, scaleOf(w));
})
WINDOW_QUERY(toggleMaximize, {
  bool resizable = gtk_window_get_resizable(w->window);
  bool normal = gtk_window_get_type_hint(w->window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  if (resizable && normal) {
    // Only a resizable window of normal type toggles, which matches isMaximizable. Any other
    // window is left as it is, and the answer is null either way.
    if (gtk_window_is_maximized(w->window)) {
      gtk_window_unmaximize(w->window);
    } else {
      gtk_window_maximize(w->window);
    }
  }
  return json(nullptr);
})

// The monitor that holds the physical point (x, y), if any.
Answer monitorFromPoint(AppImpl& app, const Invocation& call) {
  // Reads x and y first, then the window, whose display supplies the monitors. A missing argument
  // ends the call with its error.
  Args args(call);
  FW_TRY(x, args.number("x"));
  FW_TRY(y, args.number("y"));
  FW_TRY(w, args.window(app));
  GdkDisplay* display = displayOf(w);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // Each monitor's logical geometry is scaled by its own factor before the comparison, so the
    // point is matched in physical pixels.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    // The ranges are half-open, so a point on a shared edge belongs to the monitor to its right or
    // below. With a monitor at x 0, width 1920 and scale 1, x = 1920 falls outside it.
    if (x >= double(g.x) * scale && x < double(g.x + g.width) * scale && y >= double(g.y) * scale &&
        y < double(g.y + g.height) * scale)
      return monitorJson(monitor);
  }
  // A point that lies on no monitor answers null.
  return json(nullptr);
}

// Web views: one per window here, labelled as its window.
Answer getAllWebviews(AppImpl& app, const Invocation&) {
  json list = json::array();
  for (const auto& label : app.windowLabels()) {
    // A label can name a window that is not a WindowImpl, has been destroyed or has no view; those
    // are skipped.
    auto* w = dynamic_cast<WindowImpl*>(app.window(label).get());
    if (w && !w->destroyed && w->view) list.push_back({{"label", label}, {"windowLabel", label}});
  }
  return list;
}

Answer webviewPosition(AppImpl& app, const Invocation& call) {
  FW_TRY(w, Args(call).window(app));
  int x = 0, y = 0;
  // The view's top-left corner is translated into the window's coordinates; a window without a
  // view answers 0, 0.
  if (w->view) gtk_widget_translate_coordinates(GTK_WIDGET(w->view), GTK_WIDGET(w->window), 0, 0, &x, &y);
  return position(x, y, scaleOf(w));
}

Answer webviewSize(AppImpl& app, const Invocation& call) {
  FW_TRY(w, Args(call).window(app));
  GtkAllocation a{};
  // Gives the view's allocated size; without a view it stays 0 by 0.
  if (w->view) gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  return size(a.width, a.height, scaleOf(w));
}

}  // namespace

// Maps each command name to its handler. internal_toggle_maximize is the only entry here that
// changes the window.
std::unique_ptr<Service> makeWindowService() {
  return std::make_unique<TableService>(
      "window", std::map<std::string, TableService::Handler, std::less<>>{
                    {"get_all_windows", getAllWindows},
                    {"scale_factor", scaleFactor},
                    {"inner_size", innerSize},
                    {"outer_size", outerSize},
                    {"inner_position", innerPosition},
                    {"outer_position", outerPosition},
                    {"title", title},
                    {"theme", theme},
                    {"is_fullscreen", isFullscreen},
                    {"is_minimized", isMinimized},
                    {"is_maximized", isMaximized},
                    {"is_focused", isFocused},
                    {"is_decorated", isDecorated},
                    {"is_resizable", isResizable},
                    {"is_maximizable", isMaximizable},
                    {"is_minimizable", isMinimizable},
                    {"is_closable", isClosable},
                    {"is_visible", isVisible},
                    {"is_enabled", isEnabled},
                    {"is_always_on_top", isAlwaysOnTop},
                    {"current_monitor", currentMonitor},
                    {"primary_monitor", primaryMonitor},
                    {"monitor_from_point", monitorFromPoint},
                    {"available_monitors", availableMonitors},
                    {"cursor_position", cursorPosition},
                    {"internal_toggle_maximize", toggleMaximize},
                });
}

// Web view commands, answered from the same window records that the window service uses.
std::unique_ptr<Service> makeWebviewService() {
  return std::make_unique<TableService>("webview", std::map<std::string, TableService::Handler, std::less<>>{
                                                       {"get_all_webviews", getAllWebviews},
                                                       {"webview_position", webviewPosition},
                                                       {"webview_size", webviewSize},
                                                   });
}

}  // namespace fw::gtk
