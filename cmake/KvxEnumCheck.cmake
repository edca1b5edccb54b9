# kvx_add_enum_check(): the build fails on an enumeration not in the tree's one form
# (cmake/CheckEnums.cmake says which). Runs again whenever a source file changes.
function(kvx_add_enum_check)
  include(KvxRooms)
  string(REPLACE " " ";" rooms "${KVX_ROOM_LEVELS}")
  set(patterns "")
  foreach(room IN LISTS rooms)
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${room}/*.h ${CMAKE_SOURCE_DIR}/${room}/*.cpp)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(stamp ${CMAKE_BINARY_DIR}/enum_check.stamp)
  set(script ${CMAKE_SOURCE_DIR}/cmake/CheckEnums.cmake)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DKVX_SOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${sources}
    COMMENT "Checking the form of the enumerations")
  add_custom_target(kvx_enum_check ALL DEPENDS ${stamp})
endfunction()
