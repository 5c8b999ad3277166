// The Python value of a plain C++ value, chosen by its type: what a record's attribute returns.
// Record types of the module add their own specialisation of ToPy next to their class.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "larkspan/binding/new_objects.h"

namespace larkspan::binding {

template <class T>
struct ToPy;

template <class T>
PyRef to_py(const T& value) {
  return ToPy<T>::convert(value);
}

template <>
struct ToPy<std::string> {
  static PyRef convert(const std::string& text) { return new_str(text); }
};

template <>
struct ToPy<bool> {
  static PyRef convert(bool value) { return new_bool(value); }
};

template <std::signed_integral T>
struct ToPy<T> {
  static PyRef convert(T number) { return new_int(number); }
};

template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) struct ToPy<T> {
  static PyRef convert(T number) { return new_uint(number); }
};

template <std::floating_point T>
struct ToPy<T> {
  static PyRef convert(T number) { return new_float(number); }
};

template <>
struct ToPy<std::vector<float>> {
  static PyRef convert(const std::vector<float>& values) { return new_float_list(values); }
};

template <>
struct ToPy<std::vector<std::uint32_t>> {
  static PyRef convert(const std::vector<std::uint32_t>& values) { return new_u32_list(values); }
};

template <>
struct ToPy<std::vector<std::string>> {
  static PyRef convert(const std::vector<std::string>& values) { return new_str_list(values); }
};

// None for an absent value.
template <class T>
struct ToPy<std::optional<T>> {
  static PyRef convert(const std::optional<T>& value) {
    return optional_to_py(value, [](const T& present) { return to_py(present); });
  }
};

// A new dict, keys ascending.
template <class V>
struct ToPy<std::map<std::string, V>> {
  static PyRef convert(const std::map<std::string, V>& map) {
    PyRef dict = new_dict();
    for (const auto& [key, value] : map) dict_set(dict.get(), key, to_py(value));
    return dict;
  }
};

// A new dict in the map's own order.
template <class V, class H>
struct ToPy<std::unordered_map<std::string, V, H>> {
  static PyRef convert(const std::unordered_map<std::string, V, H>& map) {
    PyRef dict = new_dict();
    for (const auto& [key, value] : map) dict_set(dict.get(), key, to_py(value));
    return dict;
  }
};

}  // namespace larkspan::binding
