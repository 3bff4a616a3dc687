// What a desktop does with an entry, for the tests: read the [Desktop Entry] group, undo the
// string escapes, split Exec into the program and its arguments as the freedesktop rules say,
// and run the link script on a workstation whose home is a temporary directory.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace desktoptest {

// The programs this build made (a build may leave one out).
inline QStringList BuiltPrograms() {
    QStringList programs;
    if (ORVA_HAS_ORVALIN) programs << QStringLiteral("orvalin");
    if (ORVA_HAS_ORVADEX) programs << QStringLiteral("orvadex");
    return programs;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Undoes \s \n \t \r \\ of a string value.
inline QString UnescapeString(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            out += n;
            break;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group, values as written (still escaped).
inline QMap<QString, QString> ReadEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return keys;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    return keys;
}

// Exec after the string unescape: words split at blanks, double quotes group a word and
// within them \ escapes " ` $ \, and %% stands for %.
inline QStringList SplitExec(const QString& escaped) {
    const QString value = UnescapeString(escaped);
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size())
                word += value.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char(' ')) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words << word;
    for (QString& w : words)
        w.replace(QLatin1String("%%"), QLatin1String("%"));
    return words;
}

struct Run {
    int exitCode = -1;
    QString output;
};

// A workstation environment: HOME as given, no XDG directories unless the test sets them.
inline QProcessEnvironment Workstation(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

inline Run RunProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

inline bool HaveValidator() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/desktop-file-validate"));
}

// desktop-file-validate's verdict: empty when the entry is valid, else what it said.
inline QString Validate(const QString& entry) {
    const Run run = RunProgram(QStringLiteral("/usr/bin/desktop-file-validate"), {entry},
                               QProcessEnvironment::systemEnvironment());
    if (run.exitCode == 0 && !run.output.contains(QLatin1String("error"))) return {};
    return run.output.isEmpty() ? QStringLiteral("failed") : run.output;
}

} // namespace desktoptest
