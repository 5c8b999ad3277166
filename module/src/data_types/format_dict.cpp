// The records' pretty printer.
#include "data_types/format_dict.h"

#include "larkspan/binding/new_objects.h"
#include "larkspan/common/frame_stack.h"

namespace larkspan::data_types {
namespace {

constexpr Py_ssize_t kShownItems = 5;

// str() or repr() of an object, by `convert`.
PyResult<void> append_text(std::string& out, PyObject* object, PyObject* (*convert)(PyObject*)) {
  PyRef text = PyRef::steal(convert(object));
  if (!text) return binding::fetched();
  LARKSPAN_TRY_ASSIGN(const std::string utf8, binding::utf8_of(text.get()));
  out += utf8;
  return Ok{};
}

PyResult<void> append_str(std::string& out, PyObject* object) {
  return append_text(out, object, &PyObject_Str);
}

// str() of a list, as the interpreter writes it: its items' repr() between brackets, joined by
// ", ", a dict's entries as "{key!r}: {value!r}" between braces. The interpreter's repr recurses
// once per level of lists and dicts, in frames too large for the deepest metadata on a small
// thread; the exact lists and dicts are written here instead, from a FrameStack, and only other
// objects by repr(). A list or dict met again inside itself is written as the interpreter
// writes it, "[...]" or "{...}".
PyResult<void> append_list_text(std::string& out, PyObject* list) {
  struct Level {
    PyRef container;
    bool is_dict;
    Py_ssize_t position = 0;
  };
  FrameStack<Level> levels;
  const auto open = [&](PyObject* container) {
    const bool is_dict = PyDict_CheckExact(container);
    for (std::size_t depth = 0; depth < levels.size(); ++depth) {
      if (levels.at(depth).container.get() == container) {
        out += is_dict ? "{...}" : "[...]";
        return;
      }
    }
    out += is_dict ? '{' : '[';
    levels.push(Level{PyRef::borrow(container), is_dict});
  };
  open(list);
  while (!levels.empty()) {
    Level& level = levels.top();
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    const Py_ssize_t index = level.position;
    // The size is read at every step, as the interpreter's repr does.
    const bool more = level.is_dict
                          ? PyDict_Next(level.container.get(), &level.position, &key, &item) != 0
                          : level.position < PyList_GET_SIZE(level.container.get());
    if (!more) {
      out += level.is_dict ? '}' : ']';
      levels.pop();
      continue;
    }
    if (!level.is_dict) item = PyList_GET_ITEM(level.container.get(), level.position++);
    if (index > 0) out += ", ";
    if (key != nullptr) {
      LARKSPAN_TRY(append_text(out, key, &PyObject_Repr));
      out += ": ";
    }
    const PyRef held = PyRef::borrow(item);
    if (PyList_CheckExact(item) || PyDict_CheckExact(item)) {
      open(item);
    } else {
      LARKSPAN_TRY(append_text(out, item, &PyObject_Repr));
    }
  }
  return Ok{};
}

}  // namespace

PyResult<std::string> format_dict(PyObject* dict, std::size_t indent) {
  // The dicts being printed, innermost last, each held while printed; kept off the C stack, so
  // that the deepest metadata prints on any thread.
  struct Level {
    PyRef dict;
    std::size_t indent;
    Py_ssize_t position = 0;
  };
  FrameStack<Level> levels;
  levels.push(Level{PyRef::borrow(dict), indent});
  std::string out;
  while (!levels.empty()) {
    Level& level = levels.top();
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    if (!PyDict_Next(level.dict.get(), &level.position, &key, &value)) {
      levels.pop();
      continue;
    }
    const std::size_t lead = level.indent;
    out.append(lead, ' ');
    LARKSPAN_TRY(append_str(out, key));
    if (PyDict_Check(value)) {
      // Its entries follow its own line, two further in.
      out += ":\n";
      levels.push(Level{PyRef::borrow(value), lead + 2});
      continue;
    }
    out += ": ";
    if (PyList_Check(value)) {
      PyRef head = PyRef::steal(PySequence_GetSlice(value, 0, kShownItems));
      if (!head) return binding::fetched();
      LARKSPAN_TRY(append_list_text(out, head.get()));
      if (PyList_GET_SIZE(value) > kShownItems) out += "...";
    } else {
      LARKSPAN_TRY(append_str(out, value));
    }
    out += '\n';
  }
  return out;
}

PyResult<PyRef> record_repr(const char* header, const PyRef& dict) {
  LARKSPAN_TRY_ASSIGN(const std::string body, format_dict(dict.get(), 2));
  return binding::new_str(std::string(header) + body);
}

}  // namespace larkspan::data_types
