# KVX_SANITIZE: which sanitizers the tree is built with.
#   OFF                 none
#   ON or address       AddressSanitizer and UndefinedBehaviorSanitizer (float-to-integer
#                       overflow included); an undefined-behaviour finding stops the program
#   thread              ThreadSanitizer
# Sanitizer trees are test trees: built at -O1 with line tables only, which compiles much
# faster and keeps the reports' stack traces. KVX_SANITIZE_UNDEFINED tells the folders whether
# the undefined-behaviour checks are on; KVX_SANITIZE_OPTIMIZATION holds the trees' optimisation.
set(KVX_SANITIZE OFF CACHE STRING "Sanitizers: OFF, ON or address (ASan + UBSan), thread (TSan)")
set_property(CACHE KVX_SANITIZE PROPERTY STRINGS OFF ON address thread)

string(TOLOWER "${KVX_SANITIZE}" kvx_sanitize)
set(KVX_SANITIZE_UNDEFINED OFF)
set(kvx_sanitize_flags "")
if(kvx_sanitize STREQUAL "thread")
  set(kvx_sanitize_flags -fsanitize=thread)
elseif(kvx_sanitize MATCHES "^(on|address|true|yes|1)$")
  set(kvx_sanitize_flags -fsanitize=address,undefined,float-cast-overflow)
  set(KVX_SANITIZE_UNDEFINED ON)
  add_compile_options(-fno-sanitize-recover=undefined,float-cast-overflow)
elseif(NOT kvx_sanitize MATCHES "^(off|false|no|0|)$")
  message(FATAL_ERROR "KVX_SANITIZE=${KVX_SANITIZE}: use OFF, ON, address or thread")
endif()

set(KVX_SANITIZE_OPTIMIZATION "")
if(kvx_sanitize_flags)
  set(KVX_SANITIZE_OPTIMIZATION -O1 -g1)
  add_compile_options(${kvx_sanitize_flags} -fno-omit-frame-pointer ${KVX_SANITIZE_OPTIMIZATION})
  add_link_options(${kvx_sanitize_flags})
endif()
