#include "platform/desktop/qtpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <string>

namespace orva::desktop {

void PrepareStoreAccess(files::FileSystem& fs) {
    // qt.conf: the embedded one (resources/qt.conf.in) is found before any beside the program.
    // Plug-ins: the application object adds the program's directory to the plug-in folders
    // and would search it for every kind of plug-in it loads. It replays changes made to the
    // folders before it exists: a folder known then and removed by the program stays removed.
    // So the directory is made known through QT_PLUGIN_PATH for that moment only, and the
    // folders are then set to Qt's own.
    const files::FsResult<std::string> link = fs.ReadLink("/proc/self/exe");
    if (!link || link->empty()) return;
    const std::string& exe = *link;
    const QByteArray dir = QByteArray::fromStdString(exe.substr(0, exe.find_last_of('/')));
    const QByteArray saved = qgetenv("QT_PLUGIN_PATH");
    const bool hadSaved = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", dir);
    (void)QCoreApplication::libraryPaths();
    if (hadSaved)
        qputenv("QT_PLUGIN_PATH", saved);
    else
        qunsetenv("QT_PLUGIN_PATH");
    QStringList own = QCoreApplication::libraryPaths();
    own.removeAll(QDir(QString::fromLocal8Bit(dir)).canonicalPath());
    QCoreApplication::setLibraryPaths(own);
}

} // namespace orva::desktop
