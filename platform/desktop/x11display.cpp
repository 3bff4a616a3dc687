#include "platform/desktop/x11display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <string_view>

#if QT_CONFIG(xcb)
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#endif

namespace orva::desktop {

std::string XDisplayNameFor(const std::vector<std::string>& args, const char* envDisplay) {
    std::string name;
    // As Qt's X11 platform reads its arguments: with one dash or two, the value the next
    // argument, the last one given winning; it reads past a "--" too.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        std::string_view a = args[i];
        if (a.substr(0, 2) == "--") a.remove_prefix(1);
        if (a == "-display") name = args[++i];
    }
    if (name.empty() && envDisplay) name = envDisplay;
    return name;
}

#if QT_CONFIG(xcb)
namespace {

QNativeInterface::QX11Application* qtX11() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

} // namespace
#endif

xcb_connection_t* QtXConnection() {
#if QT_CONFIG(xcb)
    auto* x11 = qtX11();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && !xcb_connection_has_error(c) ? c : nullptr;
#else
    return nullptr;
#endif
}

std::string QtXDisplayName() {
#if QT_CONFIG(xcb)
    auto* x11 = qtX11();
    if (!x11) return {};
    // Qt opens its display through Xlib, which keeps the name it resolved: the -display
    // option's, or $DISPLAY's. The arguments themselves are gone by now (Qt takes its own
    // out of them).
    if (Display* d = x11->display()) {
        const char* name = XDisplayString(d);
        if (name && *name) return name;
    }
    // A Qt built without Xlib: what it connected to without a -display option.
    const char* env = std::getenv("DISPLAY");
    return env ? env : "";
#else
    return {};
#endif
}

} // namespace orva::desktop
