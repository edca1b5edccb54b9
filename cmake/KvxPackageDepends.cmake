# CPack's project config file (read by cpack before it packs): the package's Depends line,
# each package named once. dpkg-shlibdeps computes, with their minimum versions, the packages
# of the libraries the installed programs link (libc6, libstdc++6, and FFmpeg for the tools
# that link it); the libraries the plug-in and the tools load by file name at run time are
# invisible to it and come from CPACK_KVX_RUNTIME_PACKAGES. A package in both keeps the
# computed, versioned entry.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# KVX_PACKAGE_ELF_FILES: the built files that get installed; KVX_PACKAGE_PRIVATE_LIB_DIRS: where
# the private librtl.so is.
include(${CPACK_KVX_ELF_LIST})
set(work ${CPACK_PACKAGE_DIRECTORY}/_KvxShlibdeps)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/debian)
file(WRITE ${work}/debian/control "")
set(args "")
foreach(dir IN LISTS KVX_PACKAGE_PRIVATE_LIB_DIRS)
  list(APPEND args -l${dir})
endforeach()
foreach(elf IN LISTS KVX_PACKAGE_ELF_FILES)
  list(APPEND args -e${elf})
endforeach()
execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${args}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibs_err RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${rc}): ${shlibs_err}")
endif()

string(REGEX REPLACE "^shlibs:Depends=" "" shlibs "${shlibs}")
string(REPLACE ", " ";" depends "${shlibs}")
set(named "")
foreach(entry IN LISTS depends)
  string(REGEX REPLACE " .*" "" name "${entry}")
  list(APPEND named ${name})
endforeach()
foreach(package IN LISTS CPACK_KVX_RUNTIME_PACKAGES)
  if(NOT package IN_LIST named)
    list(APPEND depends ${package})
  endif()
endforeach()
list(SORT depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
