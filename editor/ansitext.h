// The editor's fields hold Unicode; the store holds Windows-1252 bytes. Every field that
// reaches the store refuses, as it is typed or pasted, a character Windows-1252 cannot hold,
// so nothing is ever lost or replaced on the way to the disk.
#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

namespace orvadex {

class AnsiValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The field's text as store bytes. The validator keeps out what cannot be converted; should
// such text arrive anyway (set by a program, not typed), those characters are left out.
std::string ToAnsi(const QString& text);

// A name picked in a file dialog that the store cannot hold: stored with letters dropped it
// would name another file, so it is refused with "Invalid filename".
void RequireAnsiName(const QString& name);
QString FromAnsi(std::string_view ansi);

// Names on disk are UTF-8: the form of an ID or a file name handed to the store.
inline std::string ToPath(const QString& text) {
    return text.toStdString();
}
inline QString FromPath(const std::string& path) {
    return QString::fromStdString(path);
}

} // namespace orvadex
