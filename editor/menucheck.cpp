#include "editor/menucheck.h"

#include "platform/base/errors.h"
#include "platform/base/text1252.h"
#include "platform/files/dosfs.h"
#include "platform/files/timedfs.h"
#include "platform/icons/qt/bitmaps.h"
#include "platform/programs/winexec.h"
#include "store/menu.h"
#include "store/records.h"

#include <QByteArray>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <malloc.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace orvadex {

namespace store = orva::store;
using orva::base::AnsiToUtf8;
using orva::store::ItemRecord;
using orva::store::Str255;

namespace {

constexpr const char* kCodeNames[] = {"no-title",
                                      "no-shown-group",
                                      "no-group-file",
                                      "no-items",
                                      "past-ten-groups",
                                      "after-unreadable-title",
                                      "after-unreadable-group",
                                      "empty-tab",
                                      "past-ten-programs",
                                      "no-item-file",
                                      "item-unreadable",
                                      "after-failed-item",
                                      "short-item-file",
                                      "no-command",
                                      "program-not-found",
                                      "not-executable",
                                      "passed-over",
                                      "current-dir-only",
                                      "bad-working-dir",
                                      "no-glyph",
                                      "glyph-unreadable",
                                      "not-a-bitmap",
                                      "undefined-byte",
                                      "save-left",
                                      "no-answer",
                                      "read-failed"};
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

std::string noAnswerText(const std::string& what) {
    return "no answer: " + what;
}

std::string hex(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFFu);
    return buf;
}

// A path the program search gave, made whole: a relative one is from the directory the check
// runs in.
std::string shownPath(orva::files::FileSystem& fs, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::string_view rest = path;
    while (rest.substr(0, 2) == "./")
        rest.remove_prefix(2);
    const orva::files::FsResult<std::string> cwd = fs.GetCwd();
    std::string here = cwd ? *cwd : std::string();
    if (rest.empty() || rest == ".") return here;
    return here.append("/").append(rest);
}

// Judges what the survey read, in its order: the store's findings, then each group's and its
// items'. The launcher's start stops at the first file it cannot read (the title file, or the
// group file of a group that gets a tab), and a page build at the first item whose item file or
// picture fails: what either leaves unshown is a finding of its own, naming where it stopped.
class MenuCheck {
public:
    MenuCheck(const store::Menu& menu, orva::files::FileSystem& fs)
        : fs_(fs), survey_(menu.Survey()) {}
    CheckReport run();

private:
    void checkTitle(const store::SurveyedTitle& title);
    void checkGroup(const store::SurveyedGroup& g);
    void checkTab(const Finding& at, bool unreadable);
    void finishGroup();
    void checkItem(const store::SurveyedItem& item);
    void checkProgram(const Finding& at, const ItemRecord& rec);
    bool glyphFails(const Finding& at, const store::SurveyedItem& item);

    void add(Finding at, CheckCode code, std::string text) {
        at.code = code;
        at.text = std::move(text);
        findings_.push_back(std::move(at));
    }
    // A failed read's finding: code with its text (after prefix), or no-answer naming it.
    void addError(const Finding& at, CheckCode code, const store::SurveyedError& error,
                  const std::string& prefix = {}) {
        if (error.noAnswer)
            add(at, CheckCode::NoAnswer, noAnswerText(error.text));
        else
            add(at, code, prefix + error.text);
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

    // The launcher's start.
    int tabGroups_ = 0;      // groups among the ten that get tabs (one it stops at too)
    CheckCode stopCode_{};   // once it stopped: the finding of each later group among the ten
    std::string stopText_;   // empty while it goes on
    std::string stopReason_; // where it stopped, for the first tab's finding
    std::optional<Finding> firstTab_;        // the first tab's group, while no stop is known
    std::optional<std::size_t> firstTabEnd_; // where that group's own findings end

    // The group being checked.
    bool inGroup_ = false;
    Finding group_;            // its ID and description
    bool getsTab_ = false;     // it gets a tab (if the start gets that far)
    std::size_t groupEnd_ = 0; // where its own findings end, before its items'
    int withItemFile_ = 0;     // its items so far with their item file (the launcher's count)
    std::string pageStop_;     // once its page build stopped: the finding of later items
};

CheckReport MenuCheck::run() {
    if (!survey_.Listed()) {
        report_.listError = survey_.ListError();
        report_.listNoAnswer = survey_.ListNoAnswer();
        return std::move(report_);
    }
    report_.listed = true;
    report_.groups = static_cast<int>(survey_.GroupCount());
    checkTitle(survey_.Title());
    for (const store::SurveyedSave& left : survey_.SavesLeft())
        storeFindings_.push_back({std::string(idOf(left.group)),
                                  std::string(idOf(left.item)),
                                  {},
                                  CheckCode::SaveLeft,
                                  "a save left unfinished (" + left.intent +
                                      "): the editor's next start finishes or undoes it"});
    survey_.ForEachGroup([this](const store::SurveyedGroup& g) { checkGroup(g); },
                         [this](const store::SurveyedItem& item) { checkItem(item); });
    finishGroup();

    if (tabGroups_ == 0)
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
        storeFindings_.push_back(
            {{},
             {},
             {},
             title.error.noAnswer ? CheckCode::NoAnswer : CheckCode::ReadFailed,
             title.error.noAnswer ? noAnswerText(title.error.text) : title.error.text});
        // The title is the start's first read: no tab is made.
        stopCode_ = CheckCode::AfterUnreadableTitle;
        stopText_ = "not shown: the launcher's start stops at the unreadable title file";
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
    finishGroup();
    inGroup_ = true;
    group_ = {std::string(idOf(g.name)), {}, {}, CheckCode::ReadFailed, {}};
    getsTab_ = false;
    withItemFile_ = 0;
    pageStop_.clear();
    Finding& at = group_;
    if (!g.listError.empty()) {
        addError(at, CheckCode::ReadFailed, g.listError);
        groupEnd_ = findings_.size();
        return;
    }
    bool unreadable = false;
    if (!g.hasGroupFile) {
        add(at, CheckCode::NoGroupFile, "no group file (" + names_.groupFile + "): not shown");
    } else if (!g.groupFileError.empty()) {
        addError(at, CheckCode::ReadFailed, g.groupFileError);
        unreadable = true;
    } else {
        const Str255 description = store::Str255Of(g.groupFile);
        at.description = textOf(description);
        checkText(at, "group description", description.text());
    }
    if (!g.hasItemEntry) add(at, CheckCode::NoItems, "no " + names_.itemMask + " entry: not shown");
    if (g.hasGroupFile && g.hasItemEntry) checkTab(at, unreadable);
    groupEnd_ = findings_.size();
}

// A group with its group file and an *.ITM entry: the launcher's start reads its group file for
// its tab, unless ten tabs are made or the start stopped before it.
void MenuCheck::checkTab(const Finding& at, bool unreadable) {
    if (static_cast<std::size_t>(tabGroups_) >= store::kShownGroups) {
        add(at, CheckCode::PastTenGroups, "after the tenth shown group: not shown");
        return;
    }
    ++tabGroups_;
    if (!stopText_.empty()) {
        add(at, stopCode_, stopText_);
        return;
    }
    if (!unreadable) {
        getsTab_ = true;
        if (tabGroups_ == 1) firstTab_ = at;
        return;
    }
    // The tabs made so far stay, but the first page is never built.
    stopCode_ = CheckCode::AfterUnreadableGroup;
    stopReason_ = "the tabs stop at the unreadable group file of " + at.group;
    stopText_ = "not shown: " + stopReason_;
    if (firstTab_ && firstTabEnd_) {
        Finding noButtons = *firstTab_;
        noButtons.code = stopCode_;
        noButtons.text = "no buttons: " + stopReason_;
        findings_.insert(findings_.begin() + static_cast<std::ptrdiff_t>(*firstTabEnd_),
                         std::move(noButtons));
    }
}

// What is known of a group only after its items: whether its tab has a button at all.
void MenuCheck::finishGroup() {
    if (!inGroup_) return;
    inGroup_ = false;
    if (getsTab_ && withItemFile_ == 0) {
        Finding empty = group_;
        empty.code = CheckCode::EmptyTab;
        empty.text = "no item with its item file (" + names_.itemFile + "): a tab without buttons";
        findings_.insert(findings_.begin() + static_cast<std::ptrdiff_t>(groupEnd_),
                         std::move(empty));
        ++groupEnd_;
    }
    if (firstTab_ && !firstTabEnd_) firstTabEnd_ = groupEnd_; // it is this group
}

void MenuCheck::checkItem(const store::SurveyedItem& item) {
    ++report_.programs;
    Finding at{group_.group, std::string(idOf(item.name)), {}, CheckCode::ReadFailed, {}};
    // An item directory that cannot be listed for its item file stops the page build as an item
    // file that cannot be read does (below).
    if (!item.hasItemFile && !item.listFailed) {
        // Without an error, there is none; with one, its look-up failed, and the launcher's
        // test for it passes it over as it passes over a missing one.
        if (item.itemError.noAnswer)
            add(at, CheckCode::NoAnswer, noAnswerText(item.itemError.text));
        else if (item.itemError.empty())
            add(at, CheckCode::NoItemFile, "no item file (" + names_.itemFile + "): not shown");
        else
            add(at, CheckCode::ItemUnreadable, "cannot be read: not shown");
        return;
    }
    const bool pastTen = static_cast<std::size_t>(++withItemFile_) > store::kShownItems;
    // Where the page build would stop at this item, the items after it are not shown.
    const bool reached = !pastTen && pageStop_.empty();
    auto addNotShown = [&] {
        if (pastTen)
            add(at, CheckCode::PastTenPrograms, "after the tenth program of its group: not shown");
        else if (!pageStop_.empty())
            add(at, CheckCode::AfterFailedItem, pageStop_);
    };
    if (!item.itemError.empty()) {
        addNotShown();
        addError(at, CheckCode::ReadFailed, item.itemError);
        if (reached) pageStop_ = "not shown: the page build stops at the item file of " + at.item;
        return;
    }
    const std::size_t got = item.itemFile.size();
    const ItemRecord rec =
        store::ParseItemRecord({reinterpret_cast<const std::uint8_t*>(item.itemFile.data()), got});
    at.description = textOf(rec.Description);
    addNotShown();
    if (got < sizeof(ItemRecord))
        add(at, CheckCode::ShortItemFile,
            "item file shorter than its record: " + std::to_string(got) + " of " +
                std::to_string(sizeof(ItemRecord)) + " bytes");
    if (glyphFails(at, item) && reached)
        pageStop_ = "not shown: the page build stops at the picture of " + at.item;
    checkProgram(at, rec);
    checkText(at, "description", rec.Description.text());
    checkText(at, "command line", rec.CommandLine.text());
    checkText(at, "working directory", rec.WorkingDir.text());
    checkText(at, "icon file", rec.IconFile.text());
}

// Whether the glyph stops the page build here, with its finding.
bool MenuCheck::glyphFails(const Finding& at, const store::SurveyedItem& item) {
    switch (item.glyph) {
    case store::SurveyedGlyph::Read:
        try {
            // As the launcher decodes a glyph; the bytes are not copied, so that a large one is
            // held once.
            (void)orva::icons::LoadBitmapBytes(QByteArray::fromRawData(
                item.glyphBytes.data(), static_cast<qsizetype>(item.glyphBytes.size())));
            return false;
        } catch (const orva::base::InvalidImageError& e) {
            add(at, CheckCode::NotABitmap, std::string("picture is not a bitmap: ") + e.what());
        }
        break;
    case store::SurveyedGlyph::NotRead: // not asked without its item file: not reached
    case store::SurveyedGlyph::Missing:
        add(at, CheckCode::NoGlyph, "no picture file (" + names_.glyph + ")");
        break;
    case store::SurveyedGlyph::Unreadable:
        addError(at, CheckCode::GlyphUnreadable, item.glyphError, "picture cannot be read: ");
        break;
    case store::SurveyedGlyph::TooLarge:
        addError(at, CheckCode::NotABitmap, item.glyphError, "picture is not a bitmap: ");
        break;
    case store::SurveyedGlyph::PastShown: // never shown: no page build reaches it
        return false;
    }
    return true;
}

void MenuCheck::checkProgram(const Finding& at, const ItemRecord& rec) {
    // As the start hands it over: a zero byte in the stored line ends it.
    const std::string_view stored = rec.CommandLine.text();
    const std::string commandLine = AnsiToUtf8(stored.substr(0, stored.find('\0')));
    const std::vector<std::string> words = orva::programs::SplitCommandLine(commandLine);
    // The launcher makes the working directory current first, and stops with its error box
    // when it cannot: the program is not looked for then.
    // A look-up that did not answer is said so, not taken for an absence.
    const std::size_t unanswered = orva::files::UnansweredOnThisThread();
    auto noAnswer = [&](const std::string& what) {
        if (orva::files::UnansweredOnThisThread() == unanswered) return false;
        const std::string& path = orva::files::LastUnansweredPathOnThisThread();
        add(at, CheckCode::NoAnswer, noAnswerText(path.empty() ? what : path));
        return true;
    };
    std::string workingDir = ".";
    if (rec.WorkingDir.length != 0) {
        workingDir = textOf(rec.WorkingDir);
        const int error = orva::files::ChDirError(fs_, workingDir);
        if (noAnswer(workingDir)) return;
        if (error != 0) {
            add(at, CheckCode::BadWorkingDir,
                error == 3 ? "working directory missing or not a directory: " + workingDir
                           : "working directory not usable: " + workingDir + ": " +
                                 orva::base::IoErrorText(error));
            return;
        }
    }
    if (words.empty()) {
        add(at, CheckCode::NoCommand, "empty command line: starts nothing");
        return;
    }
    const std::string& program = words.front();
    using orva::programs::ProgramSearch;
    const ProgramSearch search = orva::programs::SearchProgramIn(fs_, workingDir, program);
    if (noAnswer(program)) return;
    if (!search.found.empty()) {
        // Without a working directory the launcher's current directory is the one the last
        // button with a working directory made current: a program found only there is found
        // until then.
        const bool onlyHere =
            workingDir == "." && orva::programs::FindProgramIn(fs_, "", program).empty();
        if (noAnswer(program)) return;
        if (onlyHere)
            add(at, CheckCode::CurrentDirOnly,
                "found only in the current directory: " + shownPath(fs_, search.found));
        return;
    }
    switch (search.why) {
    case ProgramSearch::PassedOver::NotExecutable:
        add(at, CheckCode::NotExecutable, "not executable: " + shownPath(fs_, search.passedOver));
        break;
    case ProgramSearch::PassedOver::OthersCanWrite:
        add(at, CheckCode::PassedOver,
            "passed over: others can write " + shownPath(fs_, search.passedOver));
        break;
    case ProgramSearch::PassedOver::None:
        add(at, CheckCode::ProgramNotFound, "program not found: " + program);
        break;
    }
}

enum class Form { Text, Tsv };

// A name or text as a form writes it, UTF-8 throughout, with what a terminal would act on and
// what would make it ambiguous escaped: each control character (C0 and DEL) and each byte that
// is not UTF-8 as \xNN, and the backslash as \\. The text form writes a C1 control as \xNN of
// its code point (the byte it stood for in Windows-1252); the tab-separated form, whose fields
// are read back byte for byte, as \xNN of each of its two UTF-8 bytes, and a double quote as
// \x22 too, so that a reader that takes a field's leading quote for quoting finds none.
std::string escaped(std::string_view utf8, Form form) {
    std::string out;
    auto escapeBytes = [&out](std::string_view bytes) {
        for (const char c : bytes)
            out.append("\\x").append(hex(static_cast<unsigned char>(c)));
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        const std::optional<char32_t> cp = orva::base::NextCodePoint(utf8, pos);
        if (!cp) {
            escapeBytes(utf8.substr(pos++, 1));
            continue;
        }
        const std::string_view bytes = utf8.substr(at, pos - at);
        const bool c1 = *cp >= 0x80 && *cp < 0xA0;
        if (c1 && form == Form::Text)
            out.append("\\x").append(hex(static_cast<unsigned>(*cp)));
        else if (c1 || *cp < 0x20 || *cp == 0x7F || (form == Form::Tsv && *cp == '"'))
            escapeBytes(bytes);
        else if (*cp == '\\')
            out += "\\\\";
        else
            out.append(bytes);
    }
    return out;
}

std::string counted(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

bool isUtf8(std::string_view codeset) {
    std::string name;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "UTF8";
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
            out += escaped(f.group, Form::Text);
            if (!f.item.empty()) out.append("/").append(escaped(f.item, Form::Text));
        }
        if (!f.description.empty())
            out.append(" \"").append(escaped(f.description, Form::Text)).append("\"");
        out.append(": ")
            .append(escaped(f.text, Form::Text))
            .append(" [")
            .append(MenuCheckCode(f.code));
        out += "]\n";
    }
    out += counted(static_cast<std::size_t>(report.groups), "group") + ", " +
           counted(static_cast<std::size_t>(report.programs), "program") +
           " checked: " + counted(report.findings.size(), "finding") + ".\n";
    return out;
}

std::string CheckTsv(const CheckReport& report) {
    std::string out = "group\titem\tcode\ttext\n";
    for (const Finding& f : report.findings)
        out += escaped(f.group, Form::Tsv) + '\t' + escaped(f.item, Form::Tsv) + '\t' +
               MenuCheckCode(f.code) + '\t' + escaped(f.text, Form::Tsv) + '\n';
    return out;
}

std::string InCodeset(std::string_view utf8, const std::string& codeset) {
    if (isUtf8(codeset)) return std::string(utf8);
    std::string out;
    const iconv_t cd = ::iconv_open(codeset.c_str(), "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's value for a failure
    const bool known = cd != reinterpret_cast<iconv_t>(-1);
    // Each character on its own, and an escape through the converter too, so that a character
    // set with shift states is left in the right one.
    auto convert = [&](std::string_view piece) {
        if (!known) {
            // A character set the converter does not know: ASCII is in every one.
            const bool ascii = piece.size() == 1 && static_cast<unsigned char>(piece[0]) < 0x80;
            if (ascii) out += piece;
            return ascii;
        }
        char buf[32];
        char* in = const_cast<char*>(piece.data());
        std::size_t inLeft = piece.size();
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const bool ok = ::iconv(cd, piece.empty() ? nullptr : &in, &inLeft, &o, &oLeft) !=
                        static_cast<std::size_t>(-1);
        if (ok) out.append(buf, static_cast<std::size_t>(o - buf));
        return ok;
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t at = pos;
        if (!orva::base::NextCodePoint(utf8, pos)) ++pos; // not reached: the forms are UTF-8
        const std::string_view piece = utf8.substr(at, pos - at);
        if (convert(piece)) continue;
        for (const char c : piece)
            for (const char e : "\\x" + hex(static_cast<unsigned char>(c)))
                convert(std::string_view(&e, 1));
    }
    convert({}); // back to the initial shift state
    if (known) ::iconv_close(cd);
    return out;
}

namespace {

// The check's result printed; the status given. Where a read given up on still holds its worker
// (the kernel may hold it until the share answers), the process ends here without it: the
// output flushed, _exit, no destructor that could wait on the share.
int endCheck(const orva::files::TimedFileSystem& fs, int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (fs.WorkersLeft()) ::_exit(status);
    return status;
}

std::string seconds(std::chrono::milliseconds t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(t.count()) / 1000.0);
    return buf;
}

} // namespace

int RunMenuCheck(const std::string& root, bool tsv, std::chrono::milliseconds timeout) {
    // The reads ahead run on a few dozen threads, each of which would get a malloc arena of
    // its own, 64 MiB of address space apiece; a process under an address-space limit cannot
    // hold them, and a few serve as well.
    ::mallopt(M_ARENA_MAX, 4);
    // No window and no busy cursor: the plain file system, each call given its time.
    orva::files::TimedFileSystem fs(orva::files::PosixFileSystem(), timeout);
    const store::Menu menu(root, fs);
    const CheckReport report = CheckMenu(menu, fs);
    if (!report.listed) {
        const std::string why =
            report.listNoAnswer ? "no answer within " + seconds(timeout) + " s" : report.listError;
        std::fprintf(stderr, "orvadex: cannot list the store %s: %s\n", root.c_str(), why.c_str());
        return endCheck(fs, 3);
    }
    // The lines in the character set of the user's locale; the tab-separated form is UTF-8
    // whatever the locale, for the scripts that read it.
    std::string out;
    if (tsv) {
        out = CheckTsv(report);
    } else {
        std::setlocale(LC_ALL, "");
        out = InCodeset(CheckLines(report), ::nl_langinfo(CODESET));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return endCheck(fs, report.findings.empty() ? 0 : 1);
}

} // namespace orvadex
