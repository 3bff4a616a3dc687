#include "editor/menucheck.h"

#include "platform/base/errors.h"
#include "platform/base/text1252.h"
#include "platform/files/dosfs.h"
#include "platform/icons/qt/bitmaps.h"
#include "platform/programs/winexec.h"
#include "store/menu.h"
#include "store/records.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace orvadex {

namespace store = orva::store;
using orva::base::AnsiToUtf8;
using orva::store::ItemRecord;
using orva::store::Str255;

namespace {

constexpr const char* kCodeNames[] = {
    "no-title",         "no-shown-group",    "no-group-file",   "no-items",
    "past-ten-groups",  "past-ten-programs", "no-item-file",    "short-item-file",
    "no-command",       "program-not-found", "bad-working-dir", "no-glyph",
    "glyph-unreadable", "not-a-bitmap",      "undefined-byte",  "read-failed"};
static_assert(std::size(kCodeNames) == static_cast<std::size_t>(CheckCode::ReadFailed) + 1);

std::string_view idOf(std::string_view name) {
    return name.substr(0, name.find('.'));
}

std::string textOf(const Str255& s) {
    return AnsiToUtf8(s.text());
}

// The first byte of a stored text that Windows-1252 leaves undefined.
std::optional<unsigned char> undefinedByte(std::string_view ansi) {
    for (const char c : ansi) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return b;
    }
    return std::nullopt;
}

std::string hex(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
    return buf;
}

// Judges what the survey read, in its order: the store's findings, then each group's and its
// items'.
class MenuCheck {
public:
    MenuCheck(const store::Menu& menu, orva::files::FileSystem& fs)
        : fs_(fs), survey_(menu.Survey()) {}
    CheckReport run();

private:
    void checkTitle(const store::SurveyedTitle& title);
    void checkGroup(const store::SurveyedGroup& g);
    void checkItem(const store::SurveyedItem& item);
    void checkProgram(const Finding& at, const ItemRecord& rec);
    void checkGlyph(const Finding& at, const store::SurveyedItem& item);

    void add(Finding at, CheckCode code, std::string text) {
        at.code = code;
        at.text = std::move(text);
        findings_.push_back(std::move(at));
    }
    void checkText(const Finding& at, const char* field, std::string_view ansi) {
        if (const auto b = undefinedByte(ansi))
            add(at, CheckCode::UndefinedByte,
                std::string(field) + " holds byte " + hex(*b) + " hex, undefined in Windows-1252");
    }

    orva::files::FileSystem& fs_;
    store::MenuSurvey survey_;
    const store::StoreFileNames& names_ = store::FileNames();
    CheckReport report_;
    std::vector<Finding> storeFindings_, findings_;
    int shownGroups_ = 0;
    std::string group_;    // the group being checked: its ID
    int withItemFile_ = 0; // its items so far that have their item file (the launcher's count)
};

CheckReport MenuCheck::run() {
    if (!survey_.Listed()) {
        report_.listError = survey_.ListError();
        return std::move(report_);
    }
    report_.listed = true;
    report_.groups = static_cast<int>(survey_.GroupCount());
    checkTitle(survey_.Title());
    survey_.ForEachGroup([this](const store::SurveyedGroup& g) { checkGroup(g); },
                         [this](const store::SurveyedItem& item) { checkItem(item); });

    if (shownGroups_ == 0)
        storeFindings_.push_back(
            {{}, {}, {}, CheckCode::NoShownGroup, "no group that the launcher shows"});
    // The store's own findings stand first.
    std::vector<Finding>& all = report_.findings;
    all = std::move(storeFindings_);
    all.insert(all.end(), std::make_move_iterator(findings_.begin()),
               std::make_move_iterator(findings_.end()));
    return std::move(report_);
}

void MenuCheck::checkTitle(const store::SurveyedTitle& title) {
    if (!title.present) {
        storeFindings_.push_back(
            {{}, {}, {}, CheckCode::NoTitle, "no title file (" + names_.title + ")"});
        return;
    }
    if (!title.error.empty()) {
        storeFindings_.push_back({{}, {}, {}, CheckCode::ReadFailed, title.error});
        return;
    }
    if (const auto b = undefinedByte(store::Str255Of(title.bytes).text()))
        storeFindings_.push_back(
            {{},
             {},
             {},
             CheckCode::UndefinedByte,
             "title holds byte " + hex(*b) + " hex, undefined in Windows-1252"});
}

void MenuCheck::checkGroup(const store::SurveyedGroup& g) {
    group_ = std::string(idOf(g.name));
    withItemFile_ = 0;
    Finding at{group_, {}, {}, CheckCode::ReadFailed, {}};
    if (!g.listError.empty()) {
        add(at, CheckCode::ReadFailed, g.listError);
        return;
    }
    bool descriptionRead = false;
    if (!g.hasGroupFile) {
        add(at, CheckCode::NoGroupFile, "no group file (" + names_.groupFile + "): not shown");
    } else if (!g.groupFileError.empty()) {
        add(at, CheckCode::ReadFailed, g.groupFileError);
    } else {
        const Str255 description = store::Str255Of(g.groupFile);
        at.description = textOf(description);
        descriptionRead = true;
        checkText(at, "group description", description.text());
    }
    if (!g.hasItemEntry) add(at, CheckCode::NoItems, "no " + names_.itemMask + " entry: not shown");
    if (g.hasGroupFile && g.hasItemEntry && descriptionRead) {
        if (static_cast<std::size_t>(shownGroups_) >= store::kShownGroups)
            add(at, CheckCode::PastTenGroups, "after the tenth shown group: not shown");
        else
            ++shownGroups_;
    }
}

void MenuCheck::checkItem(const store::SurveyedItem& item) {
    ++report_.programs;
    Finding at{group_, std::string(idOf(item.name)), {}, CheckCode::ReadFailed, {}};
    if (!item.hasItemFile) {
        // Without an error, there is none; with one, its look-up failed.
        if (item.itemError.empty())
            add(at, CheckCode::NoItemFile, "no item file (" + names_.itemFile + "): not shown");
        else
            add(at, CheckCode::ReadFailed, item.itemError);
        return;
    }
    const bool pastTen = static_cast<std::size_t>(++withItemFile_) > store::kShownItems;
    auto addPastTen = [&] {
        if (pastTen)
            add(at, CheckCode::PastTenPrograms, "after the tenth program of its group: not shown");
    };
    if (!item.itemError.empty()) {
        addPastTen();
        add(at, CheckCode::ReadFailed, item.itemError);
        return;
    }
    const std::size_t got = item.itemFile.size();
    const ItemRecord rec =
        store::ParseItemRecord({reinterpret_cast<const std::uint8_t*>(item.itemFile.data()), got});
    at.description = textOf(rec.Description);
    addPastTen();
    if (got < sizeof(ItemRecord))
        add(at, CheckCode::ShortItemFile,
            "item file shorter than its record: " + std::to_string(got) + " of " +
                std::to_string(sizeof(ItemRecord)) + " bytes");
    checkGlyph(at, item);
    checkProgram(at, rec);
    checkText(at, "description", rec.Description.text());
    checkText(at, "command line", rec.CommandLine.text());
    checkText(at, "working directory", rec.WorkingDir.text());
    checkText(at, "icon file", rec.IconFile.text());
}

void MenuCheck::checkGlyph(const Finding& at, const store::SurveyedItem& item) {
    switch (item.glyph) {
    case store::SurveyedGlyph::Read:
        try {
            // As the launcher decodes a glyph.
            (void)orva::icons::LoadBitmapBytes(QByteArray::fromStdString(item.glyphBytes));
        } catch (const orva::base::InvalidImageError& e) {
            add(at, CheckCode::NotABitmap, std::string("picture is not a bitmap: ") + e.what());
        }
        break;
    case store::SurveyedGlyph::NotRead: // not asked without its item file: not reached
    case store::SurveyedGlyph::Missing:
        add(at, CheckCode::NoGlyph, "no picture file (" + names_.glyph + ")");
        break;
    case store::SurveyedGlyph::Unreadable:
        add(at, CheckCode::GlyphUnreadable, "picture cannot be read: " + item.glyphError);
        break;
    case store::SurveyedGlyph::TooLarge:
        add(at, CheckCode::NotABitmap, "picture is not a bitmap: " + item.glyphError);
        break;
    }
}

void MenuCheck::checkProgram(const Finding& at, const ItemRecord& rec) {
    // As the start hands it over: a zero byte in the stored line ends it.
    const std::string_view stored = rec.CommandLine.text();
    const std::string commandLine = AnsiToUtf8(stored.substr(0, stored.find('\0')));
    const std::vector<std::string> words = orva::programs::SplitCommandLine(commandLine);
    // The launcher makes the working directory current first, and stops with its error box
    // when it cannot: the program is not looked for then.
    std::string workingDir = ".";
    if (rec.WorkingDir.length != 0) {
        workingDir = textOf(rec.WorkingDir);
        if (const int error = orva::files::ChDirError(fs_, workingDir); error != 0) {
            add(at, CheckCode::BadWorkingDir,
                error == 3 ? "working directory missing or not a directory: " + workingDir
                           : "working directory not usable: " + workingDir + ": " +
                                 orva::base::IoErrorText(error));
            return;
        }
    }
    if (words.empty())
        add(at, CheckCode::NoCommand, "empty command line: starts nothing");
    else if (orva::programs::FindProgramIn(fs_, workingDir, words.front()).empty())
        add(at, CheckCode::ProgramNotFound, "program not found: " + words.front());
}

// Text for a terminal: control characters, the C1 controls that undefined bytes read as, and
// bytes that are not UTF-8 are written as \xNN.
std::string printable(std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        const std::optional<char32_t> cp = orva::base::NextCodePoint(utf8, pos);
        if (!cp) {
            out += "\\x" + hex(static_cast<unsigned char>(utf8[pos++]));
            continue;
        }
        if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0))
            out += "\\x" + hex(static_cast<unsigned>(*cp));
        else
            out.append(utf8.substr(at, pos - at));
    }
    return out;
}

std::string tsvField(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

const char* MenuCheckCode(CheckCode code) {
    return kCodeNames[static_cast<std::size_t>(code)];
}

CheckReport CheckMenu(const store::Menu& menu, orva::files::FileSystem& fs) {
    return MenuCheck(menu, fs).run();
}

std::string CheckLines(const CheckReport& report) {
    std::string out;
    for (const Finding& f : report.findings) {
        if (f.group.empty() && f.item.empty()) {
            out += "(store)";
        } else {
            out += printable(f.group);
            if (!f.item.empty()) out.append("/").append(printable(f.item));
        }
        if (!f.description.empty()) out.append(" \"").append(printable(f.description)).append("\"");
        out.append(": ").append(printable(f.text)).append(" [").append(MenuCheckCode(f.code));
        out += "]\n";
    }
    out += std::to_string(report.groups) + " groups, " + std::to_string(report.programs) +
           " programs checked: " + std::to_string(report.findings.size()) + " findings.\n";
    return out;
}

std::string CheckTsv(const CheckReport& report) {
    std::string out = "group\titem\tcode\ttext\n";
    for (const Finding& f : report.findings)
        out += tsvField(f.group) + '\t' + tsvField(f.item) + '\t' + MenuCheckCode(f.code) + '\t' +
               tsvField(f.text) + '\n';
    return out;
}

int RunMenuCheck(const std::string& root, bool tsv) {
    // No window and no busy cursor: the plain file system.
    orva::files::FileSystem& fs = orva::files::PosixFileSystem();
    const store::Menu menu(root, fs);
    const CheckReport report = CheckMenu(menu, fs);
    if (!report.listed) {
        std::fprintf(stderr, "orvadex: cannot list the store %s: %s\n", root.c_str(),
                     report.listError.c_str());
        return 3;
    }
    const std::string out = tsv ? CheckTsv(report) : CheckLines(report);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return report.findings.empty() ? 0 : 1;
}

} // namespace orvadex
