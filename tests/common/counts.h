// Requests counted by kind, as a file server saw them: the FUSE layer's operations (testfs.h)
// and the real servers' SMB and SFTP requests (servers.h).
// Needs Qt Core.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace orva::test {

struct Counts {
    QMap<QString, qint64> byKind;
    qint64 value(const QString& kind) const { return byKind.value(kind); }
    qint64 total() const {
        qint64 n = 0;
        for (qint64 v : byKind)
            n += v;
        return n;
    }
    // "450: 336 lookup, 37 read, ..." with the kinds that occurred, largest first.
    QString toString() const {
        QList<QPair<qint64, QString>> kinds;
        for (auto it = byKind.begin(); it != byKind.end(); ++it)
            if (it.value() > 0) kinds.append({-it.value(), it.key()});
        std::sort(kinds.begin(), kinds.end());
        QStringList parts;
        for (const auto& [n, kind] : kinds)
            parts << QStringLiteral("%1 %2").arg(-n).arg(kind);
        return QStringLiteral("%1: %2").arg(total()).arg(parts.join(QStringLiteral(", ")));
    }
};

} // namespace orva::test
