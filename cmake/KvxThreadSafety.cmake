# The thread-safety check: clang compiles each source of the listed targets, syntax only, with
# -Wthread-safety as an error, so a guarded field touched without its lock, a lock taken twice or
# one left held fails. Target kvx_thread_safety (scripts/test builds it); one stamp per source,
# so a rebuild checks only what changed. Without clang++ the target only fails and says so.
find_program(KVX_CLANGXX NAMES clang++-14 clang++)

# kvx_thread_safety_check(<target>...): adds the target's .cpp files to kvx_thread_safety, with
# the target's include folders and definitions.
function(kvx_thread_safety_check)
  if(NOT KVX_CLANGXX)
    if(NOT TARGET kvx_thread_safety)
      add_custom_target(kvx_thread_safety
        COMMAND ${CMAKE_COMMAND} -E echo "clang++ is missing: scripts/setup installs clang-14"
        COMMAND ${CMAKE_COMMAND} -E false)
    endif()
    return()
  endif()
  if(NOT TARGET kvx_thread_safety)
    add_custom_target(kvx_thread_safety)
  endif()
  foreach(target ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    set(stamps)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourceDir})
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE name)
      set(stamp ${CMAKE_BINARY_DIR}/thread-safety/${name}.checked)
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${KVX_CLANGXX} -std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety
                -Wno-unknown-warning-option  # the GCC warnings silenced at their lines
                "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
                -MD -MF ${stamp}.d -MT ${stamp} ${source}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${source}
        DEPFILE ${stamp}.d
        COMMENT "Thread-safety check of ${name}"
        COMMAND_EXPAND_LISTS VERBATIM)
      list(APPEND stamps ${stamp})
    endforeach()
    add_custom_target(kvx_thread_safety_${target} DEPENDS ${stamps})
    add_dependencies(kvx_thread_safety kvx_thread_safety_${target})
  endforeach()
endfunction()
