// A record's Python class from one table: the class object, its attributes, to_dict and the
// printed form all follow from RecordTable<P>. Included by each record's source only, which
// specialises RecordTable<P> and then instantiates RecordFace<P>.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "data_types/format_dict.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

// One attribute: its Python name and the member it reads (converted by the member's ToPy).
template <class P, class T>
struct Attribute {
  const char* name;
  T P::*member;
};
template <class P, class T>
Attribute(const char*, T P::*) -> Attribute<P, T>;

// An attribute made from the whole record, for a value that needs more than its own member.
template <class P>
struct Computed {
  const char* name;
  PyRef (*make)(const P&);
};
template <class P>
Computed(const char*, PyRef (*)(const P&)) -> Computed<P>;

// How a record prints: `header` and its dict form beneath it, indented; or a `text` of its own;
// with neither, as Python prints any object (class and address).
template <class P>
struct Printed {
  const char* header = nullptr;
  std::string (*text)(const P&) = nullptr;
};

// What a table may leave out. A table lists:
//   kQualifiedName  "builtins.Name": the class's name and __module__
//   kFields         a tuple of Attribute or Computed, in attribute order
// and, where the record differs from these defaults:
template <class P>
struct RecordDefaults {
  using Payload = P;
  static constexpr const char* kDoc = nullptr;
  // Null: calling the class raises "No constructor defined".
  static constexpr newfunc kConstructor = nullptr;
  static constexpr bool kToDictMethod = true;
  static constexpr Printed<P> kPrinted{};
  // The keys of to_dict, when not in attribute order; every field once.
  static constexpr std::array<std::string_view, 0> kDictOrder{};
};

template <class P>
struct RecordTable;

// ---- The dict form of one value: what to_dict holds for it

template <class T>
struct DictForm {
  static PyRef convert(const T& value) { return binding::to_py(value); }
};

template <class T>
PyRef dict_form(const T& value) {
  return DictForm<T>::convert(value);
}

// A field's value as to_dict holds it.
template <class R, class P, class T>
PyRef field_dict_form(const Attribute<P, T>& field, const R& record) {
  return dict_form(record.*field.member);
}
template <class P>
PyRef field_dict_form(const Computed<P>& field, const P& record) {
  return field.make(record);
}

template <class P>
requires kHasPythonClass<P>
struct DictForm<P> {
  static PyRef convert(const P& record) { return RecordFace<P>::to_dict(record); }
};

template <class T>
struct DictForm<std::optional<T>> {
  static PyRef convert(const std::optional<T>& value) {
    return binding::optional_to_py(value, [](const T& present) { return dict_form(present); });
  }
};

template <class V, class H>
struct DictForm<std::unordered_map<std::string, V, H>> {
  static PyRef convert(const std::unordered_map<std::string, V, H>& map) {
    PyRef dict = binding::new_dict();
    for (const auto& [key, value] : map) binding::dict_set(dict.get(), key, dict_form(value));
    return dict;
  }
};

// ---- The class, from the table

namespace record_class {

template <class P>
using Class = binding::PyClass<RecordFace<P>>;

template <class P>
inline constexpr std::size_t kFieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordTable<P>::kFields)>>;

// "Name" of "builtins.Name": what errors call the class.
template <class P>
constexpr const char* class_name() {
  constexpr std::string_view kQualified = RecordTable<P>::kQualifiedName;
  static_assert(kQualified.rfind('.') != std::string_view::npos, "a qualified name");
  return RecordTable<P>::kQualifiedName + kQualified.rfind('.') + 1;
}

// The field index of each to_dict key, in to_dict order.
template <class P>
constexpr std::array<std::size_t, kFieldCount<P>> dict_order() {
  constexpr auto& kFields = RecordTable<P>::kFields;
  constexpr auto& kOrder = RecordTable<P>::kDictOrder;
  std::array<std::size_t, kFieldCount<P>> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if constexpr (kOrder.size() > 0) {
    static_assert(kOrder.size() == kFieldCount<P>, "the dict order lists every field");
    std::array<std::string_view, kFieldCount<P>> names{};
    std::apply([&](const auto&... field) { names = {std::string_view(field.name)...}; }, kFields);
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::size_t found = 0;
      while (found < names.size() && names[found] != kOrder[i]) ++found;
      order[i] = found;
    }
  }
  return order;
}

template <class P>
constexpr bool is_permutation(const std::array<std::size_t, kFieldCount<P>>& order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t uses = 0;
    for (std::size_t index : order) uses += index == i ? 1 : 0;
    if (uses != 1) return false;
  }
  return true;
}

template <class P>
PyResult<PyRef> to_dict_method(const P& record) {
  return RecordFace<P>::to_dict(record);
}

template <class P>
PyResult<PyRef> repr(const P& record) {
  constexpr Printed<P> kPrinted = RecordTable<P>::kPrinted;
  if constexpr (kPrinted.header != nullptr) {
    return data_types::record_repr(kPrinted.header, RecordFace<P>::to_dict(record));
  } else {
    return binding::new_str(kPrinted.text(record));
  }
}

// Decided when the class is made: GCC does not take a function's address for a constant under
// the undefined-behaviour sanitizer.
template <class P>
reprfunc repr_slot() {
  constexpr Printed<P> kPrinted = RecordTable<P>::kPrinted;
  if (kPrinted.header == nullptr && kPrinted.text == nullptr) return nullptr;
  return &Class<P>::template repr<&repr<P>>;
}

template <class P, std::size_t I>
constexpr PyGetSetDef getter_row() {
  constexpr auto& kField = std::get<I>(RecordTable<P>::kFields);
  if constexpr (requires { kField.member; }) {
    return Class<P>::template field<kField.member>(kField.name);
  } else {
    return Class<P>::template made<kField.make>(kField.name);
  }
}

template <class P, std::size_t... I>
constexpr auto getters(std::index_sequence<I...>) {
  return std::array<PyGetSetDef, sizeof...(I) + 1>{getter_row<P, I>()...,
                                                   Class<P>::end_of_getters()};
}

template <class P>
PyMethodDef* methods() {
  static PyMethodDef methods[] = {
      {"to_dict", &Class<P>::template method_noargs<&to_dict_method<P>>, METH_NOARGS,
       data_types::kToDictDoc},
      {nullptr, nullptr, 0, nullptr},
  };
  return RecordTable<P>::kToDictMethod ? methods : nullptr;
}

}  // namespace record_class

template <class P>
binding::TypeCell& RecordFace<P>::type_cell() {
  static binding::TypeCell cell(record_class::class_name<P>(), &create_type_object);
  return cell;
}

template <class P>
PyResult<PyTypeObject*> RecordFace<P>::create_type_object() {
  using Table = RecordTable<P>;
  static auto getters =
      record_class::getters<P>(std::make_index_sequence<record_class::kFieldCount<P>>{});
  return binding::create_heap_type({
      /* .qualified_name = */ Table::kQualifiedName,
      /* .doc = */ Table::kDoc,
      /* .basicsize = */ sizeof(typename record_class::Class<P>::Object),
      /* .dealloc = */ &record_class::Class<P>::dealloc,
      /* .constructor = */ Table::kConstructor,
      /* .repr = */ record_class::repr_slot<P>(),
      /* .methods = */ record_class::methods<P>(),
      /* .getters = */ getters.data(),
  });
}

template <class P>
PyResult<PyRef> RecordFace<P>::create_cell(Payload value, PyTypeObject* type) {
  return record_class::Class<P>::create_cell(std::move(value), type);
}

template <class P>
PyRef RecordFace<P>::into_py(Payload value) {
  return record_class::Class<P>::into_py(std::move(value));
}

template <class P>
PyResult<P> RecordFace<P>::extract(PyObject* object) {
  LARKSPAN_TRY_ASSIGN(auto borrowed, record_class::Class<P>::borrow(object));
  return Payload(*borrowed);
}

template <class P>
PyRef RecordFace<P>::to_dict(const Payload& value) {
  constexpr auto& kFields = RecordTable<P>::kFields;
  constexpr auto kOrder = record_class::dict_order<P>();
  static_assert(record_class::is_permutation<P>(kOrder), "the dict order names each field once");
  PyRef dict = binding::new_dict();
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (binding::dict_set(dict.get(), std::get<kOrder[K]>(kFields).name,
                       field_dict_form(std::get<kOrder[K]>(kFields), value)),
     ...);
  }
  (std::make_index_sequence<kOrder.size()>{});
  return dict;
}

}  // namespace larkspan::py
