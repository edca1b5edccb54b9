# kvx_add_test_suite(NAME <exe> LABEL <subsystem> SOURCES ... [LIBS ...] [MEDIA] [DISPLAY]
#                    [FIXTURE <name>])
#
# One GoogleTest executable per subsystem, its tests registered one by one with CTest and
# labelled with the subsystem. MEDIA makes the tests wait for the standard test clips
# (fixture "media", made once in the build tree); FIXTURE makes them wait for another CTest
# fixture instead (gtest_discover_tests passes no list-valued property, so one fixture only);
# DISPLAY labels the tests "display" too: they need an X server (one suite per folder).
#
# Every suite also joins the build target kvx_tests_<label>, which builds what that label's
# tests run (add_dependencies on the suite brings the tools and modules it drives along), so
# that a tree which runs some labels only (the sanitizer trees) builds no more than those.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kvx_add_test_suite)
  cmake_parse_arguments(T "MEDIA;DISPLAY" "NAME;LABEL;FIXTURE" "SOURCES;LIBS" ${ARGN})
  if(T_MEDIA AND T_FIXTURE)
    message(FATAL_ERROR "kvx_add_test_suite(${T_NAME}): MEDIA and FIXTURE together are two fixtures")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kvx_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  kvx_test_code_options(${T_NAME} ${T_SOURCES})
  target_compile_definitions(${T_NAME} PRIVATE
    KVX_MEDIA_DIR="${KVX_MEDIA_DIR}"
    KVX_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # gtest_discover_tests hands each property one value (a list would be split into further
  # names), so the second label goes on the suite's folder, whose labels every test there gets.
  if(T_DISPLAY)
    set_property(DIRECTORY APPEND PROPERTY LABELS display)
  endif()
  set(props LABELS ${T_LABEL} TIMEOUT 120)
  if(T_MEDIA)
    list(APPEND props FIXTURES_REQUIRED media)
  elseif(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  if(T_MEDIA)
    add_dependencies(${T_NAME} kvx-mkclip)  # the fixture that makes the clips runs it
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  kvx_label_needs(${T_LABEL} ${T_NAME})
endfunction()

# kvx_label_needs(<label> <target>...): building kvx_tests_<label> builds these targets, for
# tests of that label that are not made by kvx_add_test_suite (end-to-end scripts, tools).
function(kvx_label_needs label)
  if(NOT TARGET kvx_tests_${label})
    add_custom_target(kvx_tests_${label})
  endif()
  add_dependencies(kvx_tests_${label} ${ARGN})
endfunction()

# kvx_test_code_options(<target> <source>...): a test target's own code is built without
# optimisation, with line tables only and with GoogleTest's header precompiled. Test code is
# assertions and set-up around the product, which keeps its tree's optimisation; so built, the
# test files compile in about a third of the time (they are most of every tree's build), and they
# are as strict: the sanitizers still check them. Sources from outside tests/ that a suite
# compiles in keep the tree's options.
function(kvx_test_code_options target)
  target_compile_options(${target} PRIVATE -O0 -g1)
  # Test files keep their own file-local helpers under the same names, so they are compiled one
  # by one (with the precompiled header) rather than in the product's unity batches.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  string(REGEX MATCHALL "-O[0-9sg]?|-g[0-9]?" tree_options
         "${CMAKE_CXX_FLAGS_${config}} ${KVX_SANITIZE_OPTIMIZATION}")
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT path MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${tree_options})
      set_property(SOURCE ${source} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# kvx_glob_sources(<var> <dir> [RECURSE]): the .cpp files of a folder (with RECURSE, of its
# subfolders too); units are added by adding files.
function(kvx_glob_sources var dir)
  cmake_parse_arguments(G "RECURSE" "" "" ${ARGN})
  if(G_RECURSE)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kvx_add_subsystem(<target> [ROOMS] [DEPS ...]): one static PIC library per subsystem folder,
# built from every .cpp in it (with ROOMS, also in its room subfolders), symbols hidden (only the
# plug-in's two entry points are exported).
function(kvx_add_subsystem target)
  cmake_parse_arguments(S "ROOMS" "" "DEPS" ${ARGN})
  if(S_ROOMS)
    kvx_glob_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  else()
    kvx_glob_sources(sources ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/Empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC rtl ${S_DEPS})
endfunction()

# kvx_add_source_check(NAME SCRIPT COMMENT): a target NAME, built with every build, that runs the
# CMake script SCRIPT over the rooms' sources (it fails the build on what it finds) and runs again
# whenever one of them changes.
function(kvx_add_source_check name script comment)
  include(KvxRooms)
  string(REPLACE " " ";" rooms "${KVX_ROOM_LEVELS}")
  set(patterns "")
  foreach(room IN LISTS rooms)
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${room}/*.h ${CMAKE_SOURCE_DIR}/${room}/*.cpp)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(stamp ${CMAKE_BINARY_DIR}/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DKVX_SOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${sources}
    COMMENT "${comment}")
  add_custom_target(${name} ALL DEPENDS ${stamp})
endfunction()

# kvx_add_layer_check(): the build fails when a file includes a header of a room above its own
# (cmake/CheckLayers.cmake holds the room order).
function(kvx_add_layer_check)
  kvx_add_source_check(kvx_layer_check ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    "Checking that includes point down the room stack")
endfunction()
