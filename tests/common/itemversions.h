// Two versions of one item, as a save replaces the old by the new, and what a launcher's read
// of its group shows of it: for the tables of saves stopped half-way.
#pragma once

#include "store/menu.h"

#include <QByteArray>
#include <QString>

namespace orva::test {

struct ItemVersions {
    QByteArray oldRecord, oldGlyph, newRecord, newGlyph;

    // The page's first button: "old" or "new" where its item file and its glyph are both that
    // version's, "none" for no button, the text of the failure where the build stopped, and
    // "torn" for anything else.
    QString shownBy(const store::PageRead& page) const {
        if (page.failure) return QString::fromStdString(page.failure->Text());
        if (page.buttons.empty()) return QStringLiteral("none");
        const QByteArray record(reinterpret_cast<const char*>(&page.buttons[0].record),
                                sizeof(store::ItemRecord));
        const QByteArray glyph = QByteArray::fromStdString(page.buttons[0].glyph);
        if (record == newRecord && glyph == newGlyph) return QStringLiteral("new");
        if (record == oldRecord && glyph == oldGlyph) return QStringLiteral("old");
        return QStringLiteral("torn");
    }
};

} // namespace orva::test
