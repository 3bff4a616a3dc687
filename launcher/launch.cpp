// Pressing a picture button: the item's working directory made current, then its command line
// handed to the program start, normally or minimized. The launcher waits for nothing.
#include "launcher/mainform.h"

#include "platform/base/text1252.h"
#include "platform/desktop/dialogs.h"
#include "platform/files/dosfs.h"
#include "platform/programs/winexec.h"

#include <QGuiApplication>
#include <exception>
#include <string_view>

namespace orvalin {

using namespace orva::base;
using namespace orva::desktop;
using namespace orva::files;
using namespace orva::programs;
namespace files = orva::files;

void TForm1::RunButtonInfo(int SlotNo) {
    if (SlotNo < 1 || SlotNo > kSlotCount) return;
    const ButtonSlot& slot = slots_[static_cast<std::size_t>(SlotNo - 1)];
    // Handed over as a zero-terminated text: a zero byte in the stored line ends it.
    std::string_view stored = slot.CommandLine.text();
    const std::string commandLine = AnsiToUtf8(stored.substr(0, stored.find('\0')));
    // The window's own cursor, and the application's for desktops without per-window cursors;
    // the click handler takes both back.
    setCursor(Qt::WaitCursor);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (slot.WorkingDir.length != 0) files::ChDir(fs_, AnsiToUtf8(slot.WorkingDir.text()));
    services_.starter.WinExec(commandLine, slot.RunMinimized == 1 ? SW_MINIMIZE : SW_SHOW);
}

void TForm1::SpeedButtonClick(int n) {
    std::exception_ptr failure;
    try {
        RunButtonInfo(n);
    } catch (...) {
        failure = std::current_exception();
    }
    // The cursor is the normal arrow again before any error box shows.
    if (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    setCursor(Qt::ArrowCursor);
    if (failure) Guarded(services_.dialogs, this, [&] { std::rethrow_exception(failure); });
}

} // namespace orvalin
