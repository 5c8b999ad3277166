// Names of the wire types, as decode errors print them.
#include "larkspan/proto/wire.h"

#include <iterator>

namespace larkspan::proto {

std::string_view wire_type_name(WireType type) {
  static constexpr std::string_view kNames[] = {"Varint",     "SixtyFourBit", "LengthDelimited",
                                                "StartGroup", "EndGroup",     "ThirtyTwoBit"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

}  // namespace larkspan::proto
