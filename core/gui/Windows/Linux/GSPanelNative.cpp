#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "Windows/GSFrame.h"

// The panel becomes a real X11 window of its own only when GDK is asked to: otherwise it is drawn
// into its top-level window's X11 window, where the GS plug-in could not draw.
GsWindowHandle GSPanel::NativeHandle()
{
    GsWindowHandle handle;
    gtk_widget_realize(m_wxwindow);
    GdkWindow* window = GTKGetDrawingWindow();
    if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_ensure_native(window))
        return handle;
    GdkDisplay* display = gdk_window_get_display(window);
    handle.display = gdk_x11_display_get_xdisplay(display);
    handle.window = gdk_x11_window_get_xid(window);
    // The plug-in uses the window on a connection of its own.
    gdk_display_sync(display);
    return handle;
}
