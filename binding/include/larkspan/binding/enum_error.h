// The TypeError of an enum none of whose variants could be read from a Python object.
#pragma once

#include <span>
#include <string_view>

#include "larkspan/binding/py_err.h"

namespace larkspan::binding {

// "failed to extract enum {enum} ('{A | B | ...}')", then one line per variant:
// "- variant {name} ({name}): TypeError: failed to extract field {enum}::{name}.0, caused by "
// followed by the variant's failure and its causes. `failures` pairs with `variant_names`.
PyErr enum_extraction_error(std::string_view enum_name, std::span<const char* const> variant_names,
                            std::span<PyErr> failures);

}  // namespace larkspan::binding
