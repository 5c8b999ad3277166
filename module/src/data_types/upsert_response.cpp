// The Python class UpsertResponse, from its table.
#include "larkspan/module/data_types/upsert_response.h"

#include "data_types/record_class.h"

// Fills the record table for UpsertResponse, taking every entry not listed here from
// RecordDefaults.
template <>
struct larkspan::py::RecordTable<larkspan::UpsertResponse>
    : RecordDefaults<larkspan::UpsertResponse> {
  static constexpr char kQualifiedName[] = "builtins.UpsertResponse";
  static constexpr Printed<Payload> kPrinted{.header = "UpsertResponse:\n"};
  // The only exposed attribute: upserted_count, read from the payload member of the same name.
  static constexpr std::tuple kFields{Attribute{"upserted_count", &Payload::upserted_count}};
};
// Explicit instantiation builds the Python face for this table in this translation unit.
template struct larkspan::py::RecordFace<larkspan::UpsertResponse>;
