// Writes the inputs of the windres fixtures (one icon file per group and an .rc file that
// lists the groups out of order), or with --seeds the fuzzer's seed corpus.
#include "tests/common/iconfixtures.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

int Fixtures(const QString& dir) {
    const auto groups = fixtures::WindresGroups();
    QByteArray rc;
    // Listed out of directory order, so the test shows windres' order is the one that counts.
    for (int i : {4, 1, 2, 0, 3}) {
        const QString ico = QStringLiteral("group_%1.ico").arg(groups[std::size_t(i)].name);
        if (!orva::test::writeFile(dir + u'/' + ico,
                                   fixtures::IconFile(groups[std::size_t(i)].images)))
            return 1;
        rc += groups[std::size_t(i)].name.toLatin1() + " ICON \"" + ico.toLatin1() + "\"\n";
    }
    return orva::test::writeFile(dir + QStringLiteral("/icons.rc"), rc) ? 0 : 1;
}

int Seeds(const QString& dir) {
    using fixtures::Image;
    const std::vector<Image> tiny{{16, 16, 1, 1}};
    const std::vector<Image> two{{8, 8, 4, 2}, {4, 4, 24, 3}};
    const std::vector<Image> alpha{{4, 4, 32, 4}, {4, 4, 32, 5, false, true}};
    const std::vector<Image> png{{4, 4, 32, 6, true}, {4, 4, 8, 7}};
    bool ok =
        orva::test::writeFile(dir + QStringLiteral("/icon-1bit"), fixtures::IconFile(tiny)) &&
        orva::test::writeFile(dir + QStringLiteral("/icon-4-24bit"), fixtures::IconFile(two)) &&
        orva::test::writeFile(dir + QStringLiteral("/icon-alpha"), fixtures::IconFile(alpha)) &&
        orva::test::writeFile(dir + QStringLiteral("/icon-png"), fixtures::IconFile(png)) &&
        orva::test::writeFile(dir + QStringLiteral("/ne"), fixtures::NeProgram({two, alpha})) &&
        orva::test::writeFile(dir + QStringLiteral("/pe32"),
                              fixtures::PeProgram({two, png}, false)) &&
        orva::test::writeFile(dir + QStringLiteral("/pe32plus"),
                              fixtures::PeProgram({alpha}, true));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--seeds")
        return Seeds(QString::fromLocal8Bit(argv[2]));
    if (argc == 2) return Fixtures(QString::fromLocal8Bit(argv[1]));
    std::fprintf(stderr, "usage: make_fixtures DIR | --seeds DIR\n");
    return 2;
}
