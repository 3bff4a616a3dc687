// The byte layouts of the menu store's record files, shared with every launcher and editor
// on the network (and with stores written by the Windows programs): counted strings of 256
// bytes, and the 1549-byte item record, little-endian and unpadded.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orva::store {

static_assert(sizeof(double) == 8, "item dates are IEEE 754 doubles");

#pragma pack(push, 1)

// Length byte, then that many Windows-1252 characters; the bytes after them mean nothing.
struct Str255 {
    std::uint8_t length = 0;
    std::array<char, 255> chars{};

    std::string_view text() const { return {chars.data(), length}; }
    // Sets the length byte and the characters, cut to 255; the bytes behind stay as they were.
    void assign(std::string_view ansi);
    // Never claim more characters than the bytes that were actually read (valid counts the
    // length byte itself).
    void clampTo(std::size_t valid);
};
static_assert(sizeof(Str255) == 256);

struct ItemRecord {
    double DateStamp = 0; // day number, 0 = no date yet
    Str255 IconFile;
    std::int16_t IconIndex = 0;
    Str255 Description;
    Str255 CommandLine;
    Str255 WorkingDir;
    std::int16_t RunMinimized = 0; // exactly 1 means minimized
    Str255 Reserved1;
    Str255 Reserved2;
    std::uint8_t Reserved3 = 0;
};

#pragma pack(pop)

inline constexpr std::size_t kStr255Size = 256;
inline constexpr std::size_t kItemRecordSize = 1549;
static_assert(sizeof(ItemRecord) == kItemRecordSize);
static_assert(offsetof(ItemRecord, IconFile) == 8);
static_assert(offsetof(ItemRecord, IconIndex) == 264);
static_assert(offsetof(ItemRecord, Description) == 266);
static_assert(offsetof(ItemRecord, CommandLine) == 522);
static_assert(offsetof(ItemRecord, WorkingDir) == 778);
static_assert(offsetof(ItemRecord, RunMinimized) == 1034);
static_assert(offsetof(ItemRecord, Reserved1) == 1036);
static_assert(offsetof(ItemRecord, Reserved2) == 1292);
static_assert(offsetof(ItemRecord, Reserved3) == 1548);
static_assert(std::endian::native == std::endian::little,
              "records are stored little-endian and read in place");

// Readers of outside bytes: a short input reads as if the missing bytes were zero, and no
// counted string yields characters the input did not hold.
Str255 ParseStr255(std::span<const std::uint8_t> bytes);
ItemRecord ParseItemRecord(std::span<const std::uint8_t> bytes);
// A counted string from a record file's first bytes, as ParseStr255 reads them.
Str255 Str255Of(std::string_view bytes);
// Makes a record that was filled with only its first `valid` bytes safe to use.
void ClampItemRecord(ItemRecord& rec, std::size_t valid);

// Day numbers: 1 January of year 1 (proleptic Gregorian) is day 1.
std::int32_t DayNumber(int year, int month, int day);
// Today's local date as a day number.
double DateStampToday();

} // namespace orva::store
