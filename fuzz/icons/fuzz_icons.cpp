// Any bytes as the content of a program or icon file: nothing may crash or read outside them.
#include "platform/icons/qt/icons.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (int number : {0, 1})
        if (const auto icon = orva::icons::ExtractIconFromBytes(bytes, number))
            if (icon->size() != QSize(32, 32)) __builtin_trap();
    return 0;
}
