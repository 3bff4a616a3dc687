// The busy cursor while a handler works on the store: set by the first store operation on the
// GUI thread, once, taken back when the event loop is idle again; never by a worker thread's
// read, and never over a busy cursor that a handler set itself.
#include "platform/desktop/busycursor.h"
#include "store/storeops.h"

#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

class TestBusyCursor : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp;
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
    void initTestCase() { orva::desktop::ShowBusyWhileTouchingStore(); }

    void setByTheFirstStoreOperationUntilIdle() {
        QVERIFY(!QGuiApplication::overrideCursor());
        orva::store::FileExists(file());
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        orva::store::DirectoryExists(tmp.path().toStdString());
        orva::store::SubdirectoryList(tmp.path().toStdString() + "/*.GRP");
        QCOMPARE(depth(), 1);
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }

    void notFromWorkerThreads() {
        std::thread worker([this] { orva::store::FileExists(file()); });
        worker.join();
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void aHandlersOwnBusyCursorStaysAlone() {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        orva::store::FileExists(file());
        QCOMPARE(depth(), 1);
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestBusyCursor)
#include "test_busycursor.moc"
