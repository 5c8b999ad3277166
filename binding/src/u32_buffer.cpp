// The direct path for integer buffers; it must give exactly what iterating the object gives.
#include "larkspan/binding/u32_buffer.h"

#include <cstddef>
#include <limits>

#include "buffer_items.h"
#include "larkspan/binding/native_buffer.h"

namespace larkspan::binding {
namespace {

// Accepts only items exactly sizeof(T) wide. It stops on the first negative value or value above
// 4294967295, leaving out partly written.
template <class T>
bool read_integers(const StridedItems& items, std::uint32_t* out) {
  if (items.item_size() != sizeof(T)) return false;
  for (std::size_t i = 0; i < items.count(); ++i) {
    const T value = load<T>(items.item(i));
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (value < 0) return false;
    }
    // Only 8-byte types can exceed the range. For example, a 'q' item of 5000000000 returns false.
    if constexpr (sizeof(T) > sizeof(std::uint32_t)) {
      if (static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max())
        return false;
    }
    out[i] = static_cast<std::uint32_t>(value);
  }
  return true;
}

// The reader of each native integer format.
constexpr struct {
  char format;
  bool (*read)(const StridedItems&, std::uint32_t*);
} kIntegerReaders[] = {
    {'b', &read_integers<signed char>}, {'B', &read_integers<unsigned char>},
    {'h', &read_integers<short>},       {'H', &read_integers<unsigned short>},
    {'i', &read_integers<int>},         {'I', &read_integers<unsigned int>},
    {'l', &read_integers<long>},        {'L', &read_integers<unsigned long>},
    {'q', &read_integers<long long>},   {'Q', &read_integers<unsigned long long>},
};

// Matches the buffer's format character against the table. Any other format, such as 'f', returns
// false.
bool read_any_integers(const StridedItems& items, std::uint32_t* out) {
  for (const auto& reader : kIntegerReaders) {
    if (reader.format == items.format()) return reader.read(items, out);
  }
  return false;
}

}  // namespace

bool read_u32_buffer(PyObject* object, std::vector<std::uint32_t>& out) {
  out.clear();
  // Only objects whose iteration yields their buffer's items take this path.
  if (!iterates_its_buffer(object)) return false;
  const StridedItems items(object);
  if (!items) return false;
  out.resize(items.count());
  if (read_any_integers(items, out.data())) return true;
  // On any rejection out is left empty and false is returned, so the caller can fall back to
  // iterating.
  out.clear();
  return false;
}

}  // namespace larkspan::binding
