/*
 * Turns raw record bytes into fixed-layout structs and calendar dates into day numbers. The
 * parsers copy what fits over a zeroed record, then cut each string's length to the bytes that
 * arrived.
 */
#include "store/records.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace orva::store {

void Str255::assign(std::string_view ansi) {
    std::size_t n = std::min<std::size_t>(ansi.size(), chars.size());
    if (n > 0) std::memcpy(chars.data(), ansi.data(), n);
    length = static_cast<std::uint8_t>(n);
}

void Str255::clampTo(std::size_t valid) {
    // One valid byte is the length itself: with valid 4, a claimed length of 10 becomes 3.
    std::size_t held = valid == 0 ? 0 : std::min<std::size_t>(valid - 1, chars.size());
    if (length > held) length = static_cast<std::uint8_t>(held);
}

Str255 ParseStr255(std::span<const std::uint8_t> bytes) {
    Str255 s;
    std::size_t n = std::min(bytes.size(), sizeof(Str255));
    if (n > 0) std::memcpy(&s, bytes.data(), n);
    // Must follow the copy, which has just overwritten length with the input's own byte.
    s.clampTo(n);
    return s;
}

Str255 Str255Of(std::string_view bytes) {
    return ParseStr255({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void ClampItemRecord(ItemRecord& rec, std::size_t valid) {
    auto clamp = [valid](Str255& s, std::size_t offset) {
        // The test keeps the unsigned subtraction from wrapping. With 300 bytes read, Description
        // at 266 keeps at most 33 characters and CommandLine at 522 becomes empty.
        s.clampTo(valid > offset ? valid - offset : 0);
    };
    clamp(rec.IconFile, offsetof(ItemRecord, IconFile));
    clamp(rec.Description, offsetof(ItemRecord, Description));
    clamp(rec.CommandLine, offsetof(ItemRecord, CommandLine));
    clamp(rec.WorkingDir, offsetof(ItemRecord, WorkingDir));
    clamp(rec.Reserved1, offsetof(ItemRecord, Reserved1));
    clamp(rec.Reserved2, offsetof(ItemRecord, Reserved2));
}

ItemRecord ParseItemRecord(std::span<const std::uint8_t> bytes) {
    ItemRecord rec;
    std::size_t n = std::min(bytes.size(), sizeof(ItemRecord));
    if (n > 0) std::memcpy(&rec, bytes.data(), n);
    ClampItemRecord(rec, n);
    return rec;
}

std::int32_t DayNumber(int year, int month, int day) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1 || month > 12) return 0; // not a date: "no date yet"
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int y = year - 1;
    int dayOfYear = kBefore[month - 1] + day + ((leap && month > 2) ? 1 : 0);
    // Days of the full years before, their leap days, then the day within this year: 1 March 2024
    // gives 738395 + 505 - 20 + 5 + 61 = 738946.
    return 365 * y + y / 4 - y / 100 + y / 400 + dayOfYear;
}

double DateStampToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace orva::store
