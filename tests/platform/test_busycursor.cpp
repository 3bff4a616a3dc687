// The busy cursor while a handler works on the store: set by the first store operation on the
// GUI thread, once, taken back when the event loop is idle again; never by a worker thread's
// read, and never over a busy cursor that a handler set itself.
#include "platform/desktop/busycursor.h"
#include "platform/files/dosfs.h"
#include "store/storeops.h"

#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <thread>

class TestBusyCursor : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp;
    // Made on the GUI thread, as each program's start makes its one.
    std::unique_ptr<orva::desktop::BusyFileSystem> fs;
    std::string file() const { return tmp.path().toStdString() + "/ORVALIN.CFG"; }
    static int depth() {
        // How many busy cursors are stacked: each restore takes one away.
        int n = 0;
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
            ++n;
        }
        for (int i = 0; i < n; ++i)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return n;
    }

private Q_SLOTS:
    void initTestCase() {
        fs = std::make_unique<orva::desktop::BusyFileSystem>(orva::files::PosixFileSystem());
    }

    void setByTheFirstStoreOperationUntilIdle() {
        QVERIFY(!QGuiApplication::overrideCursor());
        (void)orva::files::FileExists(*fs, file());
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        (void)orva::files::DirectoryExists(*fs, tmp.path().toStdString());
        (void)orva::store::SubdirectoryList(*fs, tmp.path().toStdString() + "/*.GRP");
        QCOMPARE(depth(), 1);
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }

    void notFromWorkerThreads() {
        std::thread worker([this] { (void)orva::files::FileExists(*fs, file()); });
        worker.join();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void aHandlersOwnBusyCursorStaysAlone() {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        (void)orva::files::FileExists(*fs, file());
        QCOMPARE(depth(), 1);
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestBusyCursor)
#include "test_busycursor.moc"
