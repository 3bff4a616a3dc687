// The store's one name rule on the real editor window: an ID saved beside a group or an item
// whose name differs only in case goes into that directory and is listed once; one that
// differs otherwise is a new directory, listed in the rule's order. The list and the disk
// agree, and a new window on the same store lists the same.
#include "editor/commandline.h"
#include "tests/editor/editorfixture.h"

#include <QDirIterator>
#include <algorithm>

using namespace orvadex;
using namespace orvadex::test;

namespace {

enum class Kind { Group, Item };

constexpr int kDescriptionOffset = 8 + 256 + 2;

QStringList sorted(QStringList l) {
    std::sort(l.begin(), l.end());
    return l;
}

// The directories of the store root (groups) or of TOOLS.GRP (items), as on disk.
QStringList directories(const Store& store, Kind kind, const QString& extension) {
    QDir dir(kind == Kind::Group ? store.root : store.path("TOOLS.GRP"));
    QStringList out;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.endsWith(extension)) out << name;
    return sorted(out);
}

} // namespace

class TestNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void savedBesideNameOnDisk_data();
    void savedBesideNameOnDisk();
    void fileDialogPatterns_data();
    void fileDialogPatterns();
};

void TestNames::initTestCase() {
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
}

void TestNames::savedBesideNameOnDisk_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QStringList>("listed");
    struct Row {
        const char* name;
        const char* onDisk;
        const char* typed;
        bool same;
        QStringList listed;
    };
    const Row rows[] = {
        {"ASCII, other case", "Tools", "TOOLS", true, {"Tools"}},
        {"Latin-1 letter, other case", "Café", "CAFÉ", true, {"Café"}},
        {"S with caron", "šal", "ŠAL", true, {"šal"}},
        {"OE ligature", "œuvre", "ŒUVRE", true, {"œuvre"}},
        {"Z with caron", "žába", "ŽÁBA", true, {"žába"}},
        {"Y with diaeresis", "ÿser", "ŸSER", true, {"ÿser"}},
        {"only accents differ", "Café", "CAFE", false, {"CAFE", "Café"}},
        {"multiplication and division signs", "A×B", "a÷b", false, {"A×B", "a÷b"}},
        {"sharp s", "straße", "STRASSE", false, {"STRASSE", "straße"}},
        {"beside a name Windows-1252 cannot hold", "ŌTSU", "Otsu", false, {"Otsu", "ŌTSU"}},
    };
    for (const Kind kind : {Kind::Group, Kind::Item})
        for (const Row& r : rows)
            QTest::newRow(qPrintable(QLatin1String(kind == Kind::Group ? "group: " : "item: ") +
                                     QLatin1String(r.name)))
                << int(kind) << QString::fromUtf8(r.onDisk) << QString::fromUtf8(r.typed) << r.same
                << r.listed;
}

void TestNames::savedBesideNameOnDisk() {
    QFETCH(int, kind);
    QFETCH(QString, onDisk);
    QFETCH(QString, typed);
    QFETCH(bool, same);
    QFETCH(QStringList, listed);
    const Kind k = Kind(kind);
    const QString ext = k == Kind::Group ? QStringLiteral(".GRP") : QStringLiteral(".ITM");
    const QString recordFile =
        k == Kind::Group ? QStringLiteral("/ORVALIN.GRP") : QStringLiteral("/ORVALIN.ITM");
    const int descAt = k == Kind::Group ? 0 : kDescriptionOffset;

    Store store;
    if (k == Kind::Group) {
        store.group(onDisk, "Old");
    } else {
        store.group(QStringLiteral("TOOLS"), "Tools");
        store.item(QStringLiteral("TOOLS"), onDisk, {.description = "Old", .reserved3 = 0});
    }
    const QString parent = k == Kind::Group ? QString() : QStringLiteral("TOOLS.GRP/");
    const auto list = [k](Editor& ed) {
        return k == Kind::Group ? static_cast<QAbstractItemView*>(ed->GroupList) : ed->ProgramList;
    };
    const auto open = [k](Editor& ed) {
        if (k == Kind::Item) Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    };
    {
        Editor ed(store);
        open(ed);
        if (k == Kind::Group) {
            Editor::click(ed->NewGroup);
            Editor::type(ed->GroupID, typed);
            Editor::type(ed->GroupDesc, QStringLiteral("New"));
            Editor::click(ed->SaveGroup);
        } else {
            Editor::click(ed->AddProgram);
            Editor::type(ed->ProgramID, typed);
            Editor::type(ed->ProgramDesc, QStringLiteral("New"));
            Editor::type(ed->Command, QStringLiteral("NOTEPAD.EXE"));
            Editor::click(ed->SaveProgram);
        }
        QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));
        QCOMPARE(Editor::entries(list(ed)), listed);
    }
    // On disk: the one directory holds the new description, or a second directory does.
    const QStringList dirs = directories(store, k, ext);
    QCOMPARE(dirs,
             sorted(same ? QStringList{onDisk + ext} : QStringList{onDisk + ext, typed + ext}));
    const QString savedIn = parent + (same ? onDisk : typed) + ext;
    QCOMPARE(counted(readAll(store.path(savedIn + recordFile)), descAt), QByteArray("New"));
    if (!same)
        QCOMPARE(counted(readAll(store.path(parent + onDisk + ext + recordFile)), descAt),
                 QByteArray("Old"));
    // After a restart, a new window on the same store lists the same names in the same order.
    Editor again(store);
    open(again);
    QCOMPARE(Editor::entries(list(again)), listed);
}

// The desktops' file dialogs match patterns as written, so each is offered in the forms the
// name rule folds it to, and in no other.
void TestNames::fileDialogPatterns_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("offered");
    QTest::newRow("ASCII") << "Programs|*.exe"
                           << "Programs (*.exe *.EXE)";
    QTest::newRow("written, then lower and upper case") << "P|*.Exe"
                                                        << "P (*.Exe *.exe *.EXE)";
    QTest::newRow("Latin-1 letters fold") << "P|*.bmp;*.é"
                                          << "P (*.bmp *.BMP *.é *.É)";
    QTest::newRow("y with diaeresis has its capital beyond Latin-1") << "P|*.ÿ"
                                                                     << "P (*.ÿ *.Ÿ)";
    QTest::newRow("sharp s has none") << "P|*.ß"
                                      << "P (*.ß)";
    QTest::newRow("a pattern Windows-1252 cannot hold stays as written") << "P|*.ω"
                                                                         << "P (*.ω)";
    QTest::newRow("two choices") << "A|*.a|B|*.b"
                                 << "A (*.a *.A);;B (*.b *.B)";
}

void TestNames::fileDialogPatterns() {
    QFETCH(QString, filter);
    QFETCH(QString, offered);
    QCOMPARE(QtFilter(filter), offered);
}

QTEST_MAIN(TestNames)
#include "test_names.moc"
