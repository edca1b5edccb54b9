# Checks the room stack of cmake/KvxRooms.cmake over the source tree. Run as a script
# (cmake -DKVX_SOURCE_DIR=<tree> -P CheckLayers.cmake) by the build's kvx_layer_check target: an
# include that points up, or sideways to a neighbour, fails the build and names the file and the
# include.
include(${CMAKE_CURRENT_LIST_DIR}/KvxRooms.cmake)

set(level 0)
foreach(line IN LISTS KVX_ROOM_LEVELS)
  string(REPLACE " " ";" rooms "${line}")
  foreach(room IN LISTS rooms)
    set(level_of_${room} ${level})
    list(APPEND all_rooms ${room})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(faults "")
foreach(room IN LISTS all_rooms)
  file(GLOB_RECURSE files ${KVX_SOURCE_DIR}/${room}/*.h ${KVX_SOURCE_DIR}/${room}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z0-9_]+/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_]+)/.*$" "\\1" target "${include}")
      if(NOT DEFINED level_of_${target} OR target STREQUAL room)
        continue()
      endif()
      if(NOT level_of_${target} LESS level_of_${room})
        file(RELATIVE_PATH shown ${KVX_SOURCE_DIR} ${file})
        string(STRIP "${include}" include)
        string(APPEND faults "  ${shown}: ${include} (${room}/ may not include ${target}/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that point up the room stack:\n${faults}"
          "Rooms, lowest first (a room includes only rooms below it): ${KVX_ROOM_LEVELS}")
endif()
