# kvx_add_enum_check(): the build fails on an enumeration not in the tree's one form
# (cmake/CheckEnums.cmake says which). Runs again whenever a source file changes.
function(kvx_add_enum_check)
  kvx_add_source_check(kvx_enum_check ${CMAKE_SOURCE_DIR}/cmake/CheckEnums.cmake
    "Checking the form of the enumerations")
endfunction()
