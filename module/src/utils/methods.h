// The shape every Client and Index method with arguments shares: the receiver checked and
// borrowed first, then the arguments matched in parameter order, then one body.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "larkspan/binding/args.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/binding/py_class.h"
#include "larkspan/module/utils/errors.h"

namespace larkspan::py::methods {

enum class Borrow { kShared, kExclusive };

// B: the binding struct of the class (with check_usable); the borrow is held to the end of the
// call. A shared one never refuses another thread's call that runs while this one lets the
// interpreter switch threads; an exclusive one refuses it.
template <class B, Borrow Kind, std::size_t MostParameters>
struct MethodsOf {
  using Class = binding::PyClass<B>;
  using Contents =
      std::conditional_t<Kind == Borrow::kShared, const typename B::Payload, typename B::Payload>;

  static auto borrow(PyObject* self) {
    if constexpr (Kind == Borrow::kShared) {
      return Class::borrow(self);
    } else {
      return Class::borrow_mut(self);
    }
  }
  using Guard = std::remove_cvref_t<decltype(borrow(nullptr).value())>;
  using Body = PyResult<PyRef> (*)(Contents&, PyObject* const*);
  // A body that may end the borrow early, once it no longer needs the object.
  using ReleasingBody = PyResult<PyRef> (*)(Guard&, PyObject* const*);

  template <const binding::Signature* S, auto Fn>
  static PyObject* method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    static_assert(S->count <= MostParameters);
    return binding::boundary([&]() -> PyResult<PyRef> {
      LARKSPAN_TRY_ASSIGN(auto contents, borrow(self));
      LARKSPAN_TRY(B::check_usable(*contents));
      PyObject* given[MostParameters];
      LARKSPAN_TRY(binding::match_fastcall(*S, args, nargs, kwnames, given));
      if constexpr (std::is_same_v<decltype(Fn), ReleasingBody>) {
        return Fn(contents, given);
      } else {
        return Fn(*contents, given);
      }
    });
  }

  // The method table's entry for `method<S, Fn>`.
  template <const binding::Signature* S, auto Fn>
  static PyMethodDef entry(const char* name, const char* doc) {
    return {name, binding::fastcall_method(&method<S, Fn>), METH_FASTCALL | METH_KEYWORDS, doc};
  }
};

// None, or the error raised (an SdkError as the exception that stands for it).
template <class E>
PyResult<PyRef> none_or_raise(Result<void, E> result) {
  if (!result.ok()) {
    if constexpr (std::is_same_v<E, PyErr>) {
      return Err<PyErr>{std::move(result).error()};
    } else {
      return Err<PyErr>{errors::to_py_err(std::move(result).error())};
    }
  }
  return binding::none();
}

}  // namespace larkspan::py::methods
