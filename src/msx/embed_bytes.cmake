# Writes the bytes of INPUT as a C++ array kCartridgeLoader into OUTPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Written by the build from cartridge_loader.asm.\n#pragma once\n#include <cstdint>\n"
     "namespace orvan {\ninline constexpr uint8_t kCartridgeLoader[] = {${bytes}};\n}  // namespace orvan\n")
