// Fuzz inputs that describe physical memory: a run of chunks, each a 32-bit
// little-endian address, a 16-bit length and that many bytes, poked into the
// simulated PC in order (later chunks overwrite earlier ones). Memory that no
// chunk covers reads all ones, as an empty bus does.
#pragma once

#include <stdint.h>

#include "tests/support/FuzzSupport.h"

namespace fuzz {

// Pokes every chunk; each address is first passed through place, which a
// target uses to keep the chunks inside the range it examines.
template <typename Place>
void PokeChunks(Input& in, Place place) {
    while (in.Left() >= 6) {
        uint32_t address = place(in.U32());
        uint16_t length = in.U16();
        Poke(address, in.Bytes(length));
    }
}

}  // namespace fuzz
