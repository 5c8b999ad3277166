// The application/x-www-form-urlencoded byte serializer, used for names in URL paths.
#pragma once

#include <string>
#include <string_view>

namespace larkspan::index_service::http {

// Letters, digits and "*-._" unchanged, space as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view bytes);

}  // namespace larkspan::index_service::http
