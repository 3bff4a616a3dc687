#include "platform/desktop/cmdline.h"

#include "platform/desktop/x11display.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

namespace orva::desktop {
namespace {

// The options QGuiApplication and QApplication document, with one dash or two; those in the
// first list take the next argument as their value (or one after '=').
constexpr const char* kQtValueOptions[] = {
    "platform",     "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "display", "geometry",
    "style",        "stylesheet",         "title",         "icon",    "name",
    "qmljsdebugger"};
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its dashes and without an "=value".
std::string_view OptionName(std::string_view arg) {
    arg.remove_prefix(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
    return arg.substr(0, arg.find('='));
}

bool InList(std::string_view name, const auto& list) {
    for (const char* o : list)
        if (name == o) return true;
    return false;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Usage(const ProgramInfo& info) {
    return std::string("usage: ") + info.program + " [--help] [--version] [--store DIR]" +
           (info.offersCheck ? " [--check [--format=tsv|text] [--timeout S]]" : "") +
           " [Qt options]\n";
}

// The value of a Qt option in args (the last one given), or empty.
std::string QtOptionValue(const std::vector<std::string>& args, std::string_view option) {
    std::string value;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-' || OptionName(a) != option) continue;
        const auto eq = a.find('=');
        if (eq != std::string::npos)
            value = a.substr(eq + 1);
        else if (i + 1 < args.size())
            value = args[++i];
    }
    return value;
}

// The check's connection, once it works, is held until the application object has made Qt's
// own, and closed then. Closed at once, it would leave a server without other clients
// resetting, which refuses Qt's connection made a moment later; and the X.Org server now and
// then resets a connection opened just after another one closed (a few starts in a hundred,
// more under load). Kept to the program's end, it would sit beside Qt's for nothing.
xcb_connection_t*& HeldCheck() {
    static xcb_connection_t* c = nullptr;
    return c;
}

void CloseHeldCheck() {
    if (HeldCheck()) xcb_disconnect(std::exchange(HeldCheck(), nullptr));
}

// The same server resets a new connection now and then as another client leaves: a failed
// connection is tried twice more before the display counts as not there. A connection closed
// before its first request is written would end the program by SIGPIPE, so the signal is
// ignored while the check runs (the program has one thread still).
bool XDisplayOpens(const std::string& name) {
    struct sigaction ignore = {};
    struct sigaction saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved);
    xcb_connection_t* c = nullptr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) ::usleep(20000);
        c = xcb_connect(name.c_str(), nullptr);
        if (c && xcb_connection_has_error(c) == 0) break;
        if (c) xcb_disconnect(c);
        c = nullptr;
    }
    ::sigaction(SIGPIPE, &saved, nullptr);
    if (!c) return false;
    CloseHeldCheck();
    HeldCheck() = c;
    // Run as the application object is made, after its platform has connected (at once where
    // one exists already).
    static std::once_flag once;
    std::call_once(once, [] { qAddPreRoutine(CloseHeldCheck); });
    if (QCoreApplication::instance()) CloseHeldCheck();
    return true;
}

// Whether Qt has its Wayland platform plug-in (Debian's qt6-wayland), where it looks for it.
bool HaveWaylandPlugin() {
    QStringList dirs{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    for (const QString& d : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        dirs << d;
    for (const QString& d : dirs)
        if (!QDir(d + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                 .isEmpty())
            return true;
    return false;
}

// A Wayland display counts only where Qt has its platform plug-in and the socket answers.
bool WaylandDisplayOpens(const std::string& name) {
    if (name.empty() || !HaveWaylandPlugin()) return false;
    std::string path = name;
    if (path[0] != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The keys (in lower case) of the platform plug-ins Qt would find: in the folder that
// -platformpluginpath or QT_QPA_PLATFORM_PLUGIN_PATH names, in "platforms" under each folder
// of plug-ins (QT_PLUGIN_PATH's, Qt's own), and those linked into the program.
// Only their descriptions are read; nothing is loaded.
QStringList InstalledPlatforms(const std::vector<std::string>& args) {
    QStringList dirs;
    std::string own = QtOptionValue(args, "platformpluginpath");
    if (own.empty()) own = Env("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.empty()) dirs << QString::fromStdString(own);
    QStringList pluginDirs = qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    // Not the program's own folder: the programs set Qt's plug-in folders to Qt's own before
    // the application object is made, so that nothing of Qt's is looked for on the share.
    pluginDirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& d : pluginDirs)
        dirs << d + QStringLiteral("/platforms");
    QStringList keys;
    const auto take = [&keys](const QJsonObject& meta) {
        if (!meta.value(QLatin1String("IID"))
                 .toString()
                 .startsWith(QLatin1String("org.qt-project.Qt.QPA.QPlatformIntegrationFactory")))
            return;
        const QJsonArray named =
            meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
        for (const auto& k : named)
            keys << k.toString().toLower();
    };
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        take(plugin.metaData());
    for (const QString& d : dirs)
        for (const QFileInfo& f : QDir(d).entryInfoList(QDir::Files))
            if (QLibrary::isLibrary(f.fileName()))
                take(QPluginLoader(f.absoluteFilePath()).metaData());
    keys.removeDuplicates();
    keys.sort();
    return keys;
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const ProgramInfo& info) {
    CommandLineResult r;
    bool formatGiven = false, timeoutGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break; // what follows is no option
        if (a.size() < 2 || a[0] != '-') {
            if (a == "-") {
                r.err = std::string(info.program) + ": unknown option '-'\n" + Usage(info);
                r.exitCode = 2;
                return r;
            }
            continue; // not an option: ignored
        }
        const std::string_view name = OptionName(a);
        if (name == "help" || (a == "-h")) {
            r.out = Usage(info) + info.summary + "\n\n" +
                    "  -h, --help     show this help and exit\n"
                    "      --version  show the program's name and version and exit\n"
                    "      --store DIR  the menu store is DIR (a relative DIR is taken from the\n"
                    "                   current directory). Without it: the store that\n"
                    "                   /etc/orva/store names, for the programs installed on\n"
                    "                   this workstation; else the directory that holds the\n"
                    "                   program\n" +
                    (info.offersCheck
                         ? "      --check    check the menu for this workstation, print what is\n"
                           "                 wrong and exit: 0 nothing, 1 findings, 2 a wrong\n"
                           "                 argument, 3 the store cannot be listed\n"
                           "      --format=tsv   with --check: tab-separated fields for scripts\n"
                           "      --format=text  with --check: lines for a person (the default)\n"
                           "      --timeout S    with --check: a read that has not answered in S\n"
                           "                     seconds (default 5) is a finding, no-answer\n"
                         : "") +
                    "Qt's own options (-platform NAME, -display NAME, -geometry WxH+X+Y,\n"
                    "-style NAME, -reverse and the rest) are passed to Qt. Other arguments\n"
                    "are ignored.\n";
            r.exitCode = 0;
            return r;
        }
        if (name == "version" && a.find('=') == std::string::npos) {
            r.out = std::string(info.version) + "\n";
            r.exitCode = 0;
            return r;
        }
        if (name == "store") {
            const auto eq = a.find('=');
            // A next argument that is an option is not taken for the directory: a "-x" can
            // still be named as --store=-x or ./-x.
            if (eq != std::string::npos)
                r.store = a.substr(eq + 1);
            else if (i + 1 < args.size() && !args[i + 1].starts_with('-'))
                r.store = args[++i];
            if (!r.store || r.store->empty()) {
                r.err = std::string(info.program) + ": --store needs a directory\n" + Usage(info);
                r.exitCode = 2;
                r.store.reset();
                return r;
            }
            continue;
        }
        if (info.offersCheck && name == "check" && a.find('=') == std::string::npos) {
            r.check = true;
            continue;
        }
        if (info.offersCheck && name == "format") {
            // --format=VALUE, or --format VALUE (a next argument that is no option).
            const auto eq = a.find('=');
            std::string given = a, value;
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
                value = args[++i];
                given += " " + value;
            }
            if (value != "tsv" && value != "text") {
                r.err = std::string(info.program) +
                        (eq == std::string::npos && value.empty()
                             ? ": no format after '" + a + "'"
                             : ": unknown format '" + given + "'") +
                        ": --format=tsv or --format=text\n" + Usage(info);
                r.exitCode = 2;
                return r;
            }
            r.tsv = value == "tsv";
            formatGiven = true;
            continue;
        }
        if (info.offersCheck && name == "timeout") {
            // --timeout=S, or --timeout S: seconds, a decimal number above 0 (up to a day).
            const auto eq = a.find('=');
            std::string value;
            if (eq != std::string::npos)
                value = a.substr(eq + 1);
            else if (i + 1 < args.size() && !args[i + 1].starts_with('-'))
                value = args[++i];
            char* end = nullptr;
            const double seconds = value.empty() ? 0 : std::strtod(value.c_str(), &end);
            const bool plain =
                !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
            if (!plain || end != value.c_str() + value.size() || !(seconds > 0) ||
                seconds > 86400) {
                r.err = std::string(info.program) +
                        (value.empty() ? ": no seconds after '" + a + "'"
                                       : ": not a time in seconds: '" + value + "'") +
                        ": --timeout S, S above 0 (such as 5 or 0.5)\n" + Usage(info);
                r.exitCode = 2;
                return r;
            }
            r.timeout = seconds;
            timeoutGiven = true;
            continue;
        }
        if (InList(name, kQtValueOptions)) {
            if (a.find('=') == std::string::npos && name != "qmljsdebugger") ++i; // its value
            continue;
        }
        if (InList(name, kQtFlagOptions) && a.find('=') == std::string::npos) continue;
        r.err = std::string(info.program) + ": unknown option '" + a + "'\n" + Usage(info);
        r.exitCode = 2;
        return r;
    }
    if (formatGiven && !r.check) {
        r.err = std::string(info.program) + ": --format goes with --check\n" + Usage(info);
        r.exitCode = 2;
    } else if (timeoutGiven && !r.check) {
        r.err = std::string(info.program) + ": --timeout goes with --check\n" + Usage(info);
        r.exitCode = 2;
    }
    return r;
}

std::string DisplayProblem(const std::vector<std::string>& args) {
    std::string platforms = QtOptionValue(args, "platform");
    if (platforms.empty()) platforms = Env("QT_QPA_PLATFORM");
    bool wantX = platforms.empty(), wantWayland = platforms.empty();
    std::vector<std::string> others; // neither X11 nor Wayland
    // A list such as "wayland;xcb" is tried in turn; "xcb:option" carries options.
    for (std::size_t start = 0; start < platforms.size();) {
        std::size_t end = platforms.find(';', start);
        if (end == std::string::npos) end = platforms.size();
        std::string p = platforms.substr(start, end - start);
        p = p.substr(0, p.find(':'));
        if (p == "xcb")
            wantX = true;
        else if (p.rfind("wayland", 0) == 0)
            wantWayland = true;
        else if (!p.empty())
            others.push_back(p);
        start = end + 1;
    }
    if (!others.empty()) {
        // Qt aborts where none of the platforms named has its plug-in.
        const QStringList installed = InstalledPlatforms(args);
        for (const std::string& p : others)
            if (installed.contains(QString::fromStdString(p).toLower()))
                return {}; // offscreen, vnc, eglfs...: no display of ours to test
        if (!wantX && !wantWayland) {
            std::string named;
            for (const std::string& p : others)
                named += (named.empty() ? "\"" : " or \"") + p + "\"";
            return "cannot open the display: Qt has no platform plug-in " + named + " (it has " +
                   installed.join(QStringLiteral(", ")).toStdString() + ")";
        }
    }
    // The display Qt's X11 platform will open, read from the arguments as Qt reads them.
    const std::string x = XDisplayNameFor(args, std::getenv("DISPLAY"));
    const std::string wayland = Env("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty())
        return "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (wantX && !x.empty() && XDisplayOpens(x)) return {};
    if (wantWayland && WaylandDisplayOpens(wayland)) return {};
    if (wantX && !x.empty()) return "cannot open the display " + x;
    if (wantWayland && !wayland.empty())
        return "cannot open the display " + wayland +
               (HaveWaylandPlugin() ? "" : ": Qt's Wayland platform plug-in is not installed");
    return "cannot open the display: DISPLAY is not set";
}

std::optional<int> HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                                     CommandLineResult* parsed) {
    const std::vector<std::string> args(argv, argv + argc);
    const CommandLineResult r = ParseCommandLine(args, info);
    if (parsed) *parsed = r;
    std::fputs(r.out.c_str(), stdout);
    std::fputs(r.err.c_str(), stderr);
    if (r.exitCode) return r.exitCode;
    const std::string problem = DisplayProblem(args);
    if (problem.empty()) return std::nullopt;
    std::fprintf(stderr, "%s: %s\n", info.program, problem.c_str());
    return 1;
}

} // namespace orva::desktop
