// Every VectorService message, with its encoder and decoder.
#pragma once

#include "larkspan/proto/decode_error.h"    // IWYU pragma: export
#include "larkspan/proto/encoded_struct.h"  // IWYU pragma: export
#include "larkspan/proto/message_codec.h"   // IWYU pragma: export
#include "larkspan/proto/replies.h"         // IWYU pragma: export
#include "larkspan/proto/requests.h"        // IWYU pragma: export
#include "larkspan/proto/struct.h"          // IWYU pragma: export
#include "larkspan/proto/vector.h"          // IWYU pragma: export
