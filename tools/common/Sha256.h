// The SHA-256 of a file's bytes, as sha256sum prints it, by nettle's
// (Debian's nettle-dev): the hash a release manifest names a package by.
#pragma once

#include <string>

#include "tools/common/Layouts.h"

namespace zru {

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(ByteView data);

}  // namespace zru
