// A failure of the menu store as the user is told of it: a plain value of the store's face
// (menu.h), which the launcher's reads hand over and the editor's operations throw.
#pragma once

#include <string>
#include <utility>

namespace orva::store {

// A failure as the user is told of it.
class Failure {
public:
    enum class Kind {
        InOut,        // a directory's, or a full disk's: the text of its DOS code
        CannotOpen,   // "Cannot open file PATH"
        CannotCreate, // "Cannot create file PATH"
        CannotList,   // "Cannot list DIR: TEXT"
        NotABitmap,   // "Bitmap image is not valid"
        Busy,         // "Another Orvadex is saving the program ID"
    };
    Failure(Kind kind, std::string name, int code = 0)
        : kind_(kind), name_(std::move(name)), code_(code) {}

    Kind kind() const { return kind_; }
    // The users' text, as the error box shows it (without its full stop).
    std::string Text() const;
    // Throws it as the error of base/errors.h that carries that text.
    [[noreturn]] void Raise() const;

private:
    Kind kind_;
    std::string name_; // the path, or the item's ID
    int code_;         // the DOS code
};

} // namespace orva::store
