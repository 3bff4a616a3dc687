// A temporary store root and the real editor window on it, with the dialogs faked. The files
// themselves are written by the test-support library (testfiles.h, storefixture.h).
#pragma once

#include "editor/aboutbox.h"
#include "editor/mainform.h"
#include "editor/pictures.h"
#include "store/clock.h"
#include "store/menu.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/fakedialogs.h"
#include "tests/common/filehandles.h"
#include "tests/common/storefixture.h"
#include "tests/common/testfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace orvadex::test {

inline QByteArray readAll(const QString& path) {
    return orva::test::readFile(path);
}

// A failed write fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QVERIFY2(orva::test::writeFile(path, bytes), qPrintable(path));
}

using orva::test::counted;
using orva::test::str255;

class Store {
public:
    QTemporaryDir dir;
    QString root; // ends in '/'

    Store() {
        root = dir.path() + QLatin1Char('/');
        QFile::copy(QString::fromLocal8Bit(qgetenv("ORVA_BIN_DIR")) +
                        QStringLiteral("/ORVADEX.BMP"),
                    path("ORVADEX.BMP"));
    }
    QString path(const QString& rel) const { return root + rel; }
    QString path(const char* rel) const { return root + QString::fromUtf8(rel); }
    void mkdir(const QString& rel) const { QDir().mkpath(path(rel)); }
    void group(const QString& id, const QByteArray& desc) const {
        orva::test::makeGroup(root.toStdString(), id.toStdString(), desc.toStdString());
    }
    // An item directory with its item file and no glyph, in a group directory that exists.
    void item(const QString& groupId, const QString& id, const orva::test::Item& item) const {
        orva::test::makeItemWithoutGlyph(
            orva::store::GroupDir(root.toStdString(), groupId.toStdString()), id.toStdString(),
            item);
    }
};

// A clock that stands still on the day it is set to.
class FixedClock : public orva::store::Clock {
public:
    double day = 728294; // 1 January 1995
    double Today() const override { return day; }
};

// The editor window on a store, shown and active so that the focus rules hold; its saves
// are dated by a fixed clock, so they read the same at any hour.
struct Editor {
    orva::test::FakeDialogs dialogs;
    FixedClock clock;
    // The file system the window works through: the POSIX one unless a test hands in its own.
    orva::files::FileSystem& fs;
    std::unique_ptr<orva::store::Menu> menu;
    std::unique_ptr<TForm1> form;

    explicit Editor(const Store& store, bool show = true,
                    orva::files::FileSystem& fileSystem = orva::files::PosixFileSystem())
        : fs(fileSystem) {
        menu = std::make_unique<orva::store::Menu>(store.root.toStdString(), fs);
        form = std::make_unique<TForm1>(*menu, fs, dialogs);
        form->setClock(clock);
        if (show) {
            form->show();
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
    }
    TForm1* operator->() const { return form.get(); }

    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The entry of a list (a list widget or the group list's view) that shows the text.
    static QModelIndex found(const QAbstractItemView* list, const QString& text) {
        const QAbstractItemModel* model = list->model();
        const auto hits = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
        return hits.value(0);
    }
    static void select(QAbstractItemView* list, const QString& text) {
        const QModelIndex entry = found(list, text);
        QVERIFY2(entry.isValid(), qPrintable(text));
        list->scrollTo(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    }
    static void doubleClick(QAbstractItemView* list, const QString& text) {
        const QModelIndex entry = found(list, text);
        QVERIFY2(entry.isValid(), qPrintable(text));
        QPoint at = list->visualRect(entry).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    // Key presses carrying any character, as a keyboard layout would deliver them.
    static void keys(QWidget* w, const QString& text) {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &release);
        }
    }
    // Replaces the field's text by typing.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        keys(edit, text);
    }
    static QStringList entries(const QAbstractItemView* list) {
        QStringList out;
        const QAbstractItemModel* model = list->model();
        for (int i = 0; i < model->rowCount(); ++i)
            out << model->index(i, 0).data().toString();
        return out;
    }
    // Closes the window as the user does; false when the close was refused.
    bool close() { return form->close(); }
};

using orva::test::NoFreeFileHandles;

} // namespace orvadex::test
