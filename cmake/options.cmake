# Build settings: the service's domain and the documentation pages that error texts point to.
set(LARKSPAN_SERVICE_DOMAIN "larkspan.io" CACHE STRING "Domain under which controller and index hosts live")
set(LARKSPAN_DOCS_API_KEYS_URL "https://docs.larkspan.io/docs/api-keys" CACHE STRING
    "Documentation page on getting and verifying an API key")
set(LARKSPAN_DOCS_METADATA_TYPES_URL "https://docs.larkspan.io/docs/metadata-types" CACHE STRING
    "Documentation page on the supported metadata types")
set(LARKSPAN_DOCS_FILTERING_URL "https://docs.larkspan.io/docs/metadata-filtering" CACHE STRING
    "Documentation page on metadata filtering")

option(LARKSPAN_BUILD_TESTS "Build the C++ tests and the test-only extension" ON)
option(LARKSPAN_WERROR "Treat compiler warnings as errors" OFF)
option(LARKSPAN_FUZZ "Build only the libFuzzer targets (needs clang)" OFF)
option(LARKSPAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LARKSPAN_TSAN "Build only the threaded layers and their C++ tests, with ThreadSanitizer" OFF)
set(LARKSPAN_FUZZ_SECONDS 20 CACHE STRING "How long the fuzz build's test runs each target, in seconds")
