# Checks that every enumeration of the tree has the one form the tree uses:
#   enum TName : <integer type> { ppValue, ... };
# unscoped (values are used as psPlay, llError), the name with the T prefix, a fixed underlying
# type (the size of a field that holds it is written, not left to the compiler), and every value
# with its lower-case prefix (two letters or more) ahead of a capital or a digit. Run as a script
# (cmake -DKVX_SOURCE_DIR=<tree> -P CheckEnums.cmake) by the build's kvx_enum_check target; a
# fault fails the build and names the file and the declaration.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KvxRooms.cmake)

# Files whose enumerations copy a C library's header, names and all.
set(foreign_enum_files support/MediaInfoDll.h)

string(REPLACE " " ";" rooms "${KVX_ROOM_LEVELS}")
set(faults "")
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE files ${KVX_SOURCE_DIR}/${room}/*.h ${KVX_SOURCE_DIR}/${room}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${KVX_SOURCE_DIR} ${file})
    if(shown IN_LIST foreign_enum_files)
      continue()
    endif()
    file(READ ${file} text)
    if(NOT text MATCHES "enum")
      continue()
    endif()
    # Comments and texts out of the way; ";" would split the text as a CMake list.
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
    string(REPLACE ";" "," text "${text}")
    # Every enum that opens a definition: up to its brace (an enum naming a type elsewhere,
    # "enum AVCodecID f(...)", opens none).
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])enum[ \t\n]+[^{()=,]*{[^}]*}" definitions "${text}")
    foreach(definition IN LISTS definitions)
      string(FIND "${definition}" "enum" start)
      string(SUBSTRING "${definition}" ${start} -1 definition)
      string(REGEX MATCH "^[^{]*" head "${definition}")
      string(REGEX REPLACE "[ \t\n]+" " " head "${head}")
      string(STRIP "${head}" head)
      set(fault "")
      if(head MATCHES "^enum (class|struct)( |$)")
        set(fault "scoped: values are used unqualified")
      elseif(NOT head MATCHES "^enum T[A-Z][A-Za-z0-9]*")
        set(fault "the name wants the T prefix")
      elseif(NOT head MATCHES "^enum T[A-Za-z0-9]* ?: ?[A-Za-z0-9_:]+$")
        set(fault "no fixed underlying type")
      else()
        string(REGEX REPLACE "^[^{]*{([^}]*)}.*$" "\\1" body "${definition}")
        string(REPLACE "," ";" values "${body}")
        foreach(value IN LISTS values)
          string(REGEX REPLACE "=.*" "" value "${value}")
          string(STRIP "${value}" value)
          if(value AND NOT value MATCHES "^[a-z][a-z]+[A-Z0-9][A-Za-z0-9_]*$")
            set(fault "value ${value} wants its lower-case prefix")
            break()
          endif()
        endforeach()
      endif()
      if(fault)
        string(APPEND faults "  ${shown}: ${head} (${fault})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Enumerations not in the tree's form "
          "(enum TName : <integer type> { ppValue, ... }):\n${faults}")
endif()
