# The one place for warning and sanitizer flags; every target links larkspan_build_flags.
add_library(larkspan_build_flags INTERFACE)
target_compile_options(larkspan_build_flags INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(LARKSPAN_WERROR)
  target_compile_options(larkspan_build_flags INTERFACE -Werror)
endif()
if(LARKSPAN_SANITIZE)
  set(LARKSPAN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                               -fno-omit-frame-pointer)
  target_compile_options(larkspan_build_flags INTERFACE ${LARKSPAN_SANITIZER_FLAGS})
  target_link_options(larkspan_build_flags INTERFACE ${LARKSPAN_SANITIZER_FLAGS})
endif()
