/*
 * Turns a DOS error code, or the name of what failed, into a finished message inside each
 * constructor, so that what() gives the whole text to whoever catches it.
 */
#include "platform/base/errors.h"

namespace orva::base {

std::string IoErrorText(int code) {
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 15:
        return "Invalid drive";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        // A code with no text above still shows its number: 7 gives "I/O error 7".
        return "I/O error " + std::to_string(code);
    }
}

InOutError::InOutError(int code) : InOutError(code, IoErrorText(code)) {}
InOutError::InOutError(int code, const std::string& text) : Error(text), code_(code) {}
FileOpenError::FileOpenError(const std::string& path) : Error("Cannot open file " + path) {}
FileCreateError::FileCreateError(const std::string& path) : Error("Cannot create file " + path) {}
// Passes its own text beside the code, so a handler of InOutError still gets code(): 5 on /a reads
// "Cannot list /a: File access denied".
ListError::ListError(const std::string& dir, int code)
    : InOutError(code, "Cannot list " + dir + ": " + IoErrorText(code)) {}
ItemBusyError::ItemBusyError(const std::string& itemId)
    : Error("Another Orvadex is saving the program " + itemId) {}
InvalidImageError::InvalidImageError() : Error("Bitmap image is not valid") {}
ConvertError::ConvertError(const std::string& text)
    : Error("'" + text + "' is not a valid integer value") {}

} // namespace orva::base
