// The icons of Linux programs: a program file holds no icon of its own, but the desktop
// entry that starts it names one in the icon theme. So the entry is found by its Exec line
// (the first word, after an optional `env` and its assignments), and its Icon looked up.
#include "platform/icons/qt/desktopicons.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <map>

namespace orva::icons {
namespace {

// Entries larger than this are no desktop entries; they are skipped unread.
constexpr qint64 kMaxEntrySize = qint64{256} * 1024;

// The data directories in order of precedence: the user's, then the system's.
QStringList DataDirectories() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts);
}

struct Entry {
    QString exec;
    QString icon;
    bool hidden = false;
    bool application = true;
};

// The keys of the [Desktop Entry] group that matter here; localized keys are left alone.
Entry ReadEntry(const QString& path) {
    Entry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxEntrySize) {
        entry.hidden = true;
        return entry;
    }
    QTextStream in(&file);
    bool inMain = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            if (inMain) break;
            inMain = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Exec"))
            entry.exec = value;
        else if (key == QStringLiteral("Icon"))
            entry.icon = value;
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
        else if (key == QStringLiteral("Type"))
            entry.application = value == QStringLiteral("Application");
    }
    return entry;
}

// The words of an Exec value: blanks separate, double quotes group, a backslash inside
// quotes escapes the next character. The string-level escapes of the file (\s, \\) are
// undone first.
QStringList ExecWords(const QString& exec) {
    QString text;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar next = exec[i + 1];
            if (next == u's') {
                text += u' ';
                ++i;
                continue;
            }
            if (next == u'\\') {
                text += u'\\';
                ++i;
                continue;
            }
        }
        text += exec[i];
    }
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ' || c == u'\t') {
            if (any || !word.isEmpty()) words << word;
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.isEmpty()) words << word;
    return words;
}

// The program an Exec value starts, as written: its first word, or the first word after
// `env` and its NAME=value assignments.
QString ExecProgram(const QString& exec) {
    const QStringList words = ExecWords(exec);
    qsizetype i = 0;
    if (i < words.size() &&
        (words[i] == QStringLiteral("env") || words[i] == QStringLiteral("/usr/bin/env"))) {
        ++i;
        while (i < words.size() && words[i].contains(u'=') && !words[i].startsWith(u'/'))
            ++i;
    }
    return i < words.size() ? words[i] : QString();
}

class Resolver {
public:
    // The canonical path of the program an Exec names, or empty.
    QString Resolve(const QString& program) {
        if (program.isEmpty()) return {};
        auto found = cache_.find(program);
        if (found != cache_.end()) return found->second;
        QString path;
        if (program.startsWith(u'/'))
            path = QFileInfo(program).canonicalFilePath();
        else if (!program.contains(u'/')) {
            const QString onPath = QStandardPaths::findExecutable(program);
            if (!onPath.isEmpty()) path = QFileInfo(onPath).canonicalFilePath();
        }
        cache_.emplace(program, path);
        return path;
    }

private:
    std::map<QString, QString> cache_;
};

// Where no desktop theme is set (no desktop session, or a platform without one), the
// lookup falls back as the icon theme rules do: the hicolor theme, then pixmaps/. The
// scalable source first, then the bitmaps from the largest down, so that the 32 x 32 glyph
// is drawn from the most detail there is.
QString FallbackIconFile(const QString& name) {
    static const char* const kSizes[] = {"scalable", "512x512", "256x256", "192x192", "128x128",
                                         "96x96",    "72x72",   "64x64",   "48x48",   "36x36",
                                         "32x32",    "24x24",   "22x22",   "16x16"};
    static const char* const kExtensions[] = {".svg", ".png", ".xpm"};
    const QStringList dirs = DataDirectories();
    for (const char* size : kSizes)
        for (const QString& dir : dirs)
            for (const char* ext : kExtensions) {
                QString path = dir + QStringLiteral("/icons/hicolor/") + QLatin1String(size) +
                               QStringLiteral("/apps/") + name + QLatin1String(ext);
                if (QFileInfo(path).isFile()) return path;
            }
    for (const QString& dir : dirs)
        for (const char* ext : kExtensions) {
            QString path = dir + QStringLiteral("/pixmaps/") + name + QLatin1String(ext);
            if (QFileInfo(path).isFile()) return path;
        }
    return {};
}

// The icon at its largest (a scalable one rendered large), brought down to 32 x 32: a theme's
// own 32-pixel or smaller image would come out blurred or as a corner of a larger one. SVG
// and XPM sources need their Qt image plug-ins (libqt6svg6 for SVG); without one the icon is
// null and the caller goes on to the next source.
std::optional<QImage> Picture(const QIcon& icon) {
    if (icon.isNull()) return std::nullopt;
    // At the pixel ratio 1, whatever the screen's scale: a pixmap made for a scaled screen
    // carries its ratio, and a picture painted with it would take only 1/ratio of its size
    // (16 of an item picture's 32 pixels at twice the scale).
    QImage image = icon.pixmap(QSize(256, 256), 1.0).toImage();
    if (image.isNull()) return std::nullopt;
    if (image.size() != QSize(32, 32))
        image = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QImage> IconImage(const QString& icon) {
    // Pixmaps need the application's platform.
    if (!QGuiApplication::instance()) return std::nullopt;
    if (QDir::isAbsolutePath(icon))
        return QFileInfo(icon).isFile() ? Picture(QIcon(icon)) : std::nullopt;
    QString name = icon;
    for (const char* ext : {".png", ".svg", ".xpm"})
        if (name.endsWith(QLatin1String(ext))) name.chop(4);
    if (name.isEmpty() || name.contains(u'/')) return std::nullopt;
    if (!QIcon::themeName().isEmpty())
        if (auto image = Picture(QIcon::fromTheme(name))) return image;
    const QString file = FallbackIconFile(name);
    return file.isEmpty() ? std::nullopt : Picture(QIcon(file));
}

} // namespace

std::optional<QImage> DesktopEntryIcon(const std::string& program) {
    const QString target = QFileInfo(QString::fromStdString(program)).canonicalFilePath();
    if (target.isEmpty()) return std::nullopt;
    Resolver resolver;
    // An entry of an earlier directory hides one with the same desktop-file ID in a later
    // one, as the menu of the desktop does.
    QSet<QString> seen;
    for (const QString& data : DataDirectories()) {
        const QString dir = data + QStringLiteral("/applications");
        QStringList files;
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString& path : files) {
            const QString id = QDir(dir).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id)) continue;
            seen.insert(id);
            const Entry entry = ReadEntry(path);
            if (entry.hidden || !entry.application || entry.icon.isEmpty()) continue;
            if (resolver.Resolve(ExecProgram(entry.exec)) != target) continue;
            if (auto image = IconImage(entry.icon)) return image;
        }
    }
    return std::nullopt;
}

} // namespace orva::icons
