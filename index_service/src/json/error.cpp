// Display text of the JSON reader's error.
#include "larkspan/index_service/json/error.h"

namespace larkspan::index_service::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace larkspan::index_service::json
