// Build step: writes the program icons as PNG files in a freedesktop icon theme layout,
// <out>/hicolor/<n>x<n>/apps/<program>.png, from the same drawing code the programs use.
#include "platform/icons/qt/appicons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    // Built before the arguments are read, because Qt takes its own options, such as -platform,
    // out of the list; the count below sees only what is left.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: mkicons OUTPUT-DIR\n");
        return 2;
    }
    const QString& out = args.at(1);
    struct Program {
        const char* name;
        QImage (*draw)(int);
    };
    // A further program needs only a row here: its file name without .png, and a function that
    // draws it at a given pixel size.
    const Program programs[] = {{"orvalin", orva::icons::OrvalinIconImage},
                                {"orvadex", orva::icons::OrvadexIconImage}};
    for (int size : orva::icons::kDesktopIconSizes) {
        // Both %2 marks take the size, so "out" and 48 would give out/hicolor/48x48/apps.
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        // mkpath also makes missing parents and succeeds on a directory already there, so the step
        // can be repeated.
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "mkicons: cannot create %s\n", qPrintable(dir));
            return 1;
        }
        for (const Program& program : programs) {
            const QString file = QStringLiteral("%1/%2.png").arg(dir, QLatin1String(program.name));
            // The first failure ends the run with 1, leaving the files already written in place.
            if (!program.draw(size).save(file, "PNG")) {
                std::fprintf(stderr, "mkicons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
