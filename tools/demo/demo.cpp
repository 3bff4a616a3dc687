// orva-demo STORE-ROOT: fills an empty store with a small menu of the programs this machine
// has (a terminal, a clock, an editor, a browser...), so that a fresh build has something to
// show. Each item's picture is made as the editor makes it from a command line: the program's
// own icon drawn on the store's ORVADEX.BMP (so the demo also shows that path at work); a
// program that gives no icon, or a store without ORVADEX.BMP, gets a lettered tile drawn here.
// Written with the store's own operations, exactly as the editor would write it.
#include "platform/files/dosfs.h"
#include "platform/icons/qt/appicons.h"
#include "platform/icons/qt/bitmaps.h"
#include "platform/icons/qt/icons.h"
#include "platform/programs/winexec.h"
#include "store/menu.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

struct Candidate {
    const char* program;
    const char* description;
    const char* arguments;
};

struct Group {
    const char* id;
    const char* description;
    QColor colour;
    std::vector<Candidate> candidates;
};

const std::vector<Group> kGroups = {
    {"TOOLS",
     "Tools",
     QColor(0, 96, 160),
     {{"xterm", "Terminal", ""},
      {"gnome-terminal", "Terminal", ""},
      {"konsole", "Terminal", ""},
      {"xfce4-terminal", "Terminal", ""},
      {"xclock", "Clock", ""},
      {"xcalc", "Calculator", ""},
      {"gnome-calculator", "Calculator", ""},
      {"xeyes", "Eyes", ""},
      {"xload", "System load", ""}}},
    {"EDIT",
     "Editors",
     QColor(0, 128, 64),
     {{"gedit", "Text editor", ""},
      {"mousepad", "Text editor", ""},
      {"kate", "Text editor", ""},
      {"xed", "Text editor", ""},
      {"featherpad", "Text editor", ""},
      {"xedit", "Text editor", ""}}},
    {"WEB",
     "Internet",
     QColor(176, 64, 0),
     {{"firefox-esr", "Web browser", ""},
      {"firefox", "Web browser", ""},
      {"chromium", "Web browser", ""},
      {"nautilus", "Files", ""},
      {"thunar", "Files", ""},
      {"pcmanfm", "Files", ""}}},
};

// A 32 x 32 picture: a coloured tile with the program's initial on a ground of a colour used
// nowhere else, which the launcher's buttons show transparent (the bottom-left pixel's colour).
// The tile's edge is drawn hard, so no pixel half of the ground stays visible.
QImage glyph(QChar letter, QColor colour) {
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    p.setPen(colour.darker(140));
    p.setBrush(colour);
    p.drawRoundedRect(QRect(3, 3, 25, 25), 5, 5);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(3, 3, 26, 26), Qt::AlignCenter, QString(letter.toUpper()));
    return img;
}

orva::files::FileSystem& fs() {
    return orva::files::PosixFileSystem();
}

// The editor's picture of a program, or the lettered tile where it would be the blank preview.
QImage picture(const std::string& root, const std::string& program, QChar letter, QColor colour) {
    const std::string preview = orva::store::PreviewBitmap(root);
    if (!program.empty() && orva::files::FileExists(fs(), preview)) {
        const QImage blank = orva::icons::LoadBitmap(fs(), preview);
        QImage drawn = orva::icons::PictureWithIcon(fs(), blank, program, 0);
        if (drawn != blank) return drawn;
    }
    return glyph(letter, colour);
}

// The editor has no desktop entry in a build's store: its picture is its own program icon,
// drawn on the preview bitmap as an icon would be.
QImage editorPicture(const std::string& root) {
    const std::string preview = orva::store::PreviewBitmap(root);
    if (!orva::files::FileExists(fs(), preview)) return glyph(QLatin1Char('M'), QColor(96, 0, 128));
    QImage drawn = orva::icons::LoadBitmap(fs(), preview).convertToFormat(QImage::Format_RGB32);
    QPainter p(&drawn);
    p.drawImage(QPoint(0, 0), orva::icons::OrvadexIconImage(32));
    return drawn;
}

orva::store::Str255 str255(const std::string& text) {
    orva::store::Str255 s;
    s.assign(text);
    return s;
}

// A group saved as the editor saves it.
void writeGroup(orva::store::Menu& menu, const std::string& id, const std::string& description) {
    menu.SaveGroup(id, str255(description), {});
}

// An item saved as the editor saves it: its record and its glyph, whole.
void writeItem(orva::store::Menu& menu, const std::string& group, int number,
               const std::string& description, const std::string& commandLine,
               const std::string& workingDir, const QImage& picture) {
    orva::store::ItemRecord rec;
    rec.DateStamp = orva::store::DateStampToday();
    rec.Description.assign(description);
    rec.CommandLine.assign(commandLine);
    rec.WorkingDir.assign(workingDir);
    rec.Reserved3 = 0x20;
    const QByteArray glyph = orva::icons::BitmapFileBytes(picture);
    menu.SaveItem(group, "ITEM" + std::to_string(number), rec,
                  {glyph.constData(), static_cast<std::size_t>(glyph.size())}, {});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orva-demo STORE-ROOT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string root = argv[1];
    if (root.empty() || root.back() != '/') root += '/';
    const std::string home = QDir::homePath().toStdString();
    // A menu that is there already is the administrator's: it is never written over.
    const orva::files::FsResult<std::vector<std::string>> groups =
        orva::store::SubdirectoryList(fs(), orva::store::GroupPattern(root));
    if (!groups) {
        std::fprintf(stderr, "orva-demo: cannot list %s\n", root.c_str());
        return 1;
    }
    if (!groups->empty()) {
        std::printf("orva-demo: %s already holds a menu; left as it is\n", root.c_str());
        return 0;
    }
    int items = 0;
    orva::store::Menu menu(root, fs());
    try {
        for (const Group& g : kGroups) {
            std::vector<const Candidate*> found;
            std::vector<std::string> seen;
            for (const Candidate& c : g.candidates) {
                if (orva::programs::FindProgram(fs(), c.program).empty()) continue;
                bool duplicate = false; // one terminal, one editor...
                for (const auto& d : seen)
                    duplicate = duplicate || d == c.description;
                if (duplicate || found.size() >= 10) continue;
                seen.emplace_back(c.description);
                found.push_back(&c);
            }
            if (found.empty()) continue;
            writeGroup(menu, g.id, g.description);
            int n = 0;
            for (const Candidate* c : found) {
                std::string line = c->program;
                if (*c->arguments) line += std::string(" ") + c->arguments;
                writeItem(menu, g.id, ++n, c->description, line, home,
                          picture(root, orva::programs::FindProgram(fs(), c->program),
                                  QLatin1Char(c->description[0]), g.colour));
                ++items;
            }
        }
        // The menu editor itself, when it stands beside the launcher.
        if (orva::files::FileExists(fs(), root + "orvadex")) {
            writeGroup(menu, "MENU", "Menu");
            writeItem(menu, "MENU", 1, "Edit this menu (Orvadex)", root + "orvadex", "",
                      editorPicture(root));
            ++items;
        }
        menu.WriteTitle(str255("Orvalin demo menu"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orva-demo: %s.\n", e.what());
        return 1;
    }
    std::printf("orva-demo: %d programs in the demo menu at %s\n", items, root.c_str());
    return 0;
}
