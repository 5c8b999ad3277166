// The Python classes NamespaceStats and IndexStats.
#pragma once

#include "larkspan/module/data_types/record_face.h"

namespace larkspan::py {

using NamespaceStats = RecordFace<larkspan::NamespaceStats>;
// Its namespaces attribute maps each name to a NamespaceStats object, in the record's order.
using IndexStats = RecordFace<larkspan::IndexStats>;

}  // namespace larkspan::py
