// The per-workstation settings file behind the launcher's registry calls.
#include "platform/desktop/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace orva::desktop;

// Checks that registry-style calls on keys such as ORVALIN\TOP end up in an INI file, and that
// failures come back as codes. Qt Test runs each private slot as a test, and a slot with a _data
// partner once per row. Every test works in its own temporary directory, so no settings carry over
// between them. Persistence is shown by opening a second SettingsRegistry on the same path, since
// the path is all that the two objects share.
class TestRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsFileOfTheWorkstation();
    void missingKeyCreatedEmpty();
    void valuesKeptAcrossOpenings_data();
    void valuesKeptAcrossOpenings();
    void handEditedListReadsAsOneText();
    void unusableRoot_data();
    void unusableRoot();
};

void TestRegistry::settingsFileOfTheWorkstation() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // gethostname need not terminate a name it cuts short; the zeroed array and the byte held back
    // keep host a valid C string.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    QCOMPARE(WorkstationSettingsFile(),
             config.path() + "/Orvalin/" + QString::fromLocal8Bit(host) + ".conf");
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(WorkstationSettingsFile().startsWith(QDir::homePath() + "/.config/Orvalin/"));
}

void TestRegistry::missingKeyCreatedEmpty() {
    QTemporaryDir config;
    SettingsRegistry reg(config.filePath("Orvalin/ws.conf"));
    QCOMPARE(reg.RegOpenKey(), ERROR_SUCCESS);
    // Starts non-empty so that the comparison after the failed query proves the query cleared it.
    std::string value = "left over";
    QCOMPARE(reg.RegQueryValue("ORVALIN\\TOP", value, 80), ERROR_BADKEY);
    QCOMPARE(value, std::string());
    QCOMPARE(reg.RegCreateKey("ORVALIN\\TOP"), ERROR_SUCCESS);
    QCOMPARE(reg.RegCloseKey(), ERROR_SUCCESS);

    SettingsRegistry again(config.filePath("Orvalin/ws.conf"));
    QCOMPARE(again.RegOpenKey(), ERROR_SUCCESS);
    QCOMPARE(again.RegQueryValue("ORVALIN\\TOP", value, 80), ERROR_SUCCESS);
    QCOMPARE(value, std::string());
    // Creating an existing key keeps its value.
    QCOMPARE(again.RegSetValue("ORVALIN\\TOP", "12"), ERROR_SUCCESS);
    QCOMPARE(again.RegCreateKey("ORVALIN\\TOP"), ERROR_SUCCESS);
    QCOMPARE(again.RegQueryValue("ORVALIN\\TOP", value, 80), ERROR_SUCCESS);
    QCOMPARE(value, std::string("12"));
    // Closed before the file is read directly, so the check does not depend on when a set value
    // reaches the disk.
    again.RegCloseKey();
    QFile file(config.filePath("Orvalin/ws.conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    QVERIFY2(text.contains("[ORVALIN]") && text.contains("TOP=12"), text.constData());
}

void TestRegistry::valuesKeptAcrossOpenings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("number") << "164"
                            << "164";
    QTest::newRow("negative") << "-15"
                              << "-15";
    QTest::newRow("a word") << "twelve"
                            << "twelve";
    // The limit of 80 counts the terminating null, so 80 - 1 = 79 of the 100 characters come back.
    QTest::newRow("cut to the 80-byte buffer") << QString(100, 'x') << QString(79, 'x');
}

void TestRegistry::valuesKeptAcrossOpenings() {
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QTemporaryDir config;
    {
        // The inner scope destroys this registry before the next one opens, so the value can only
        // come back through the file.
        SettingsRegistry reg(config.filePath("Orvalin/ws.conf"));
        QCOMPARE(reg.RegOpenKey(), ERROR_SUCCESS);
        QCOMPARE(reg.RegSetValue("ORVALIN\\LEFT", text.toStdString()), ERROR_SUCCESS);
        QCOMPARE(reg.RegCloseKey(), ERROR_SUCCESS);
    }
    SettingsRegistry reg(config.filePath("Orvalin/ws.conf"));
    QCOMPARE(reg.RegOpenKey(), ERROR_SUCCESS);
    std::string value;
    QCOMPARE(reg.RegQueryValue("ORVALIN\\LEFT", value, 80), ERROR_SUCCESS);
    QCOMPARE(QString::fromStdString(value), readBack);
}

void TestRegistry::handEditedListReadsAsOneText() {
    QTemporaryDir config;
    // QFile does not create missing folders, so the open below would fail without this.
    QDir().mkpath(config.filePath("Orvalin"));
    QFile f(config.filePath("Orvalin/ws.conf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The comma is unquoted, which QSettings' INI format takes as a two-item list; the query must
    // still give the single text "1, 2".
    f.write("[ORVALIN]\nTOP=1, 2\n");
    f.close();
    SettingsRegistry reg(f.fileName());
    QCOMPARE(reg.RegOpenKey(), ERROR_SUCCESS);
    std::string value;
    QCOMPARE(reg.RegQueryValue("ORVALIN\\TOP", value, 80), ERROR_SUCCESS);
    QCOMPARE(value, std::string("1, 2"));
}

void TestRegistry::unusableRoot_data() {
    QTest::addColumn<QString>("inTheWay");
    QTest::newRow("a plain file where the folder belongs") << "Orvalin";
    QTest::newRow("a directory with the file's name") << "Orvalin/ws.conf/";
}

void TestRegistry::unusableRoot() {
    QFETCH(QString, inTheWay);
    QTemporaryDir config;
    // A trailing slash in the row asks for a directory, here one named ws.conf; otherwise an empty
    // plain file takes the folder's name.
    if (inTheWay.endsWith('/')) {
        QVERIFY(QDir().mkpath(config.filePath(inTheWay)));
    } else {
        QFile f(config.filePath(inTheWay));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    SettingsRegistry reg(config.filePath("Orvalin/ws.conf"));
    QVERIFY(reg.RegOpenKey() != ERROR_SUCCESS);
    std::string value;
    // After a failed open, queries and sets must report failure too; which code they return is
    // left open.
    QVERIFY(reg.RegQueryValue("ORVALIN\\TOP", value, 80) != ERROR_SUCCESS);
    QVERIFY(reg.RegSetValue("ORVALIN\\TOP", "1") != ERROR_SUCCESS);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
