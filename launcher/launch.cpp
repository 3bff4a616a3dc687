// Pressing a picture button: the item's working directory made current, then its command line
// handed to the program start, normally or minimized. The press runs off the window's thread
// (launcher/presses.h); the window waits for nothing.
#include "launcher/mainform.h"
#include "launcher/presses.h"

#include "platform/base/text1252.h"
#include "platform/programs/winexec.h"

#include <string_view>

namespace orvalin {

using namespace orva::base;
using namespace orva::programs;

void TForm1::RunButtonInfo(int SlotNo) {
    if (SlotNo < 1 || SlotNo > kSlotCount) return;
    const ButtonSlot& slot = slots_[static_cast<std::size_t>(SlotNo - 1)];
    // Handed over as a zero-terminated text: a zero byte in the stored line ends it.
    std::string_view stored = slot.CommandLine.text();
    PressQueue::Request press;
    press.commandLine = AnsiToUtf8(stored.substr(0, stored.find('\0')));
    press.show = slot.RunMinimized == 1 ? SW_MINIMIZE : SW_SHOW;
    if (slot.WorkingDir.length != 0) press.workingDir = AnsiToUtf8(slot.WorkingDir.text());
    if (!presses_)
        presses_ = std::make_shared<PressQueue>(*this, fs_, services_.starter, services_.dialogs);
    // The hourglass shows until the program has started, or the press has ended otherwise.
    presses_->Press(std::move(press));
}

void TForm1::SpeedButtonClick(int n) {
    RunButtonInfo(n);
}

bool TForm1::PressPending() const {
    return presses_ && presses_->Pending();
}

std::string TForm1::CurrentDir() const {
    return presses_ ? presses_->CurrentDir() : std::string();
}

} // namespace orvalin
