// Every VectorService message, with its encoder and decoder.
#pragma once

#include "proto/decode_error.h"   // IWYU pragma: export
#include "proto/message_codec.h"  // IWYU pragma: export
#include "proto/replies.h"        // IWYU pragma: export
#include "proto/requests.h"       // IWYU pragma: export
#include "proto/struct.h"         // IWYU pragma: export
#include "proto/vector.h"         // IWYU pragma: export
