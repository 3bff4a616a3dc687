// The few kinds of failure that the programs report, each carrying the exact text the user
// sees. The error box adds the full stop; nothing else formats these messages.
#pragma once

#include <stdexcept>
#include <string>

namespace orva::base {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed directory or drive operation, known by its DOS error code.
class InOutError : public Error {
public:
    explicit InOutError(int code);
    int code() const noexcept { return code_; }

protected:
    InOutError(int code, const std::string& text);

private:
    int code_;
};

// "Cannot open file %s": a file that exists could not be opened (path in UTF-8).
class FileOpenError : public Error {
public:
    explicit FileOpenError(const std::string& path);
};

// "Cannot create file %s".
class FileCreateError : public Error {
public:
    explicit FileCreateError(const std::string& path);
};

// "Cannot list %s: %s": a directory whose listing failed, at its open or part-way, with the
// text of its DOS code; never taken for an empty directory.
class ListError : public InOutError {
public:
    ListError(const std::string& dir, int code);
};

// "Another Orvadex is saving the program %s": another editor's save of the item held it longer
// than this save waited.
class ItemBusyError : public Error {
public:
    explicit ItemBusyError(const std::string& itemId);
};

// "Bitmap image is not valid".
class InvalidImageError : public Error {
public:
    InvalidImageError();
};

// "'%s' is not a valid integer value".
class ConvertError : public Error {
public:
    explicit ConvertError(const std::string& text);
};

// The text of a DOS I/O error code: "File not found", ..., or "I/O error %d".
std::string IoErrorText(int code);

} // namespace orva::base
