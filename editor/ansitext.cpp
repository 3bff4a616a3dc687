/*
 * Converts between the editor's Unicode text and the store's Windows-1252 bytes, with one code
 * point test shared by validator, name check and fallback.
 */
#include "editor/ansitext.h"

#include "platform/base/errors.h"
#include "platform/base/text1252.h"

namespace orvadex {

namespace {
bool allAnsi(const QString& text) {
    for (char32_t cp : text.toUcs4())
        if (!orva::base::IsAnsiCodePoint(cp)) return false;
    return true;
}
} // namespace

QValidator::State AnsiValidator::validate(QString& input, int&) const {
    // Never Intermediate, so a field refuses the edit at once; empty text passes.
    return allAnsi(input) ? Acceptable : Invalid;
}

std::string ToAnsi(const QString& text) {
    if (auto ansi = orva::base::Utf8ToAnsi(text.toStdString())) return *ansi;
    // Reached only when the whole text fails to convert: "AΩB" is kept as "AB".
    QString kept;
    for (char32_t cp : text.toUcs4())
        if (orva::base::IsAnsiCodePoint(cp)) kept += QString::fromUcs4(&cp, 1);
    return orva::base::Utf8ToAnsi(kept.toStdString()).value_or(std::string());
}

void RequireAnsiName(const QString& name) {
    if (!allAnsi(name)) throw orva::base::InOutError(3);
}

QString FromAnsi(std::string_view ansi) {
    return QString::fromStdString(orva::base::AnsiToUtf8(ansi));
}

} // namespace orvadex
