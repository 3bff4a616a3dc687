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
