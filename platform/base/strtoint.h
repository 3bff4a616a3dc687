// The run-time's integer conversions, with its rules: optional leading blanks, an optional
// sign, decimal digits or '$' and hex digits, within 32 bits; anything else is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::base {

// Throws ConvertError ("'%s' is not a valid integer value") for text it cannot take.
std::int32_t StrToInt(std::string_view text);
std::string IntToStr(std::int64_t value);

} // namespace orva::base
