// Composing the error of an enum whose every variant failed.
#include "larkspan/binding/enum_error.h"

#include <string>

#include "larkspan/binding/display_text.h"

namespace larkspan::binding {

// Heads the message with all variant names joined by " | ", then adds one line per variant, in
// order. For enum E with variants A and B, the head is "failed to extract enum E ('A | B')".
PyErr enum_extraction_error(std::string_view enum_name, std::span<const char* const> variant_names,
                            std::span<PyErr> failures) {
  std::string text = "failed to extract enum ";
  text += enum_name;
  text += " ('";
  for (std::size_t i = 0; i < variant_names.size(); ++i) {
    if (i > 0) text += " | ";
    text += variant_names[i];
  }
  text += "')";
  // Lines stop at the shorter of the two spans, so names without a failure get no line.
  for (std::size_t i = 0; i < variant_names.size() && i < failures.size(); ++i) {
    const std::string_view name = variant_names[i];
    text += "\n- variant ";
    text += name;
    text += " (";
    text += name;
    text += "): TypeError: failed to extract field ";
    text += enum_name;
    text += "::";
    text += name;
    text += ".0, caused by ";
    text += cause_chain_text(failures[i]);
  }
  return PyErr::new_err(PyExc_TypeError, std::move(text));
}

}  // namespace larkspan::binding
