// Quieting the signalling NaNs of float32 items copied as they lie, as iterating them would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace larkspan::binding {

// Float32 items copied as they lie are what iterating gives but for signalling NaNs, which are
// rare: the `count` items of `copy` (little-endian) are scanned for them, and written again only
// when they hold one. Cheaper than converting every item on its way.
void correct_copied_singles(std::uint8_t* copy, std::size_t count);

}  // namespace larkspan::binding
