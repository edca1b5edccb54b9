# Install rules: `cmake --install build --prefix /usr` (DESTDIR honoured) lays out the tree the
# Debian package ships (cmake/KvxPackage.cmake):
#
#   bin/                        the host and the tools users run
#   lib/kinovex/librtl.so       the run-time layer the host and the plug-in share (private)
#   lib/kinovex/plugins/        FFKinovex.so, the folder the installed host loads
#   share/man/man1/             the tools' manual pages, made from their --help text
#   share/doc/kinovex/          README, copyright and licence notes, changelog
#
# Executables find librtl.so through RPATH $ORIGIN/../lib/kinovex and the host finds its plug-in
# folder from its own path, so an installed tree works wherever it is unpacked. Test programs,
# test modules and static libraries are never installed. Included once by the top CMakeLists.txt
# after the targets exist; sanitizer trees get no install rules (they are for testing only).

set(KVX_INSTALL_LIBDIR lib/kinovex)
set(KVX_INSTALL_PLUGINDIR ${KVX_INSTALL_LIBDIR}/plugins)
set(KVX_INSTALL_DOCDIR share/doc/kinovex)
set(KVX_INSTALL_MANDIR share/man/man1)
set(KVX_PACKAGE_MAINTAINER "Kinovex maintainers <packages@kinovex.example>" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")

# The host derives its installed plug-in folder from the same value the plug-in is installed to.
if(TARGET kvx_host)
  target_compile_definitions(kvx_host PRIVATE KVX_INSTALLED_PLUGINS_DIR="${KVX_INSTALL_PLUGINDIR}")
endif()

if(KVX_SANITIZE)
  set(KVX_INSTALL_RULES OFF)
  return()
endif()
set(KVX_INSTALL_RULES ON)

# The programs a user runs, installed as each lands in the tree; each has a manual page source
# in packaging/man/<name>.1.in. kvx-decode goes with kvx-bench, which runs it beside itself.
set(KVX_TOOL_CANDIDATES kinovex-host kvx-play kvx-probe kvx-mkclip kvx-bench kvx-decode)
set(KVX_INSTALLED_TOOLS "")
foreach(tool IN LISTS KVX_TOOL_CANDIDATES)
  if(TARGET ${tool})
    list(APPEND KVX_INSTALLED_TOOLS ${tool})
  endif()
endforeach()

set(KVX_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set_target_properties(${KVX_INSTALLED_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${KVX_INSTALL_LIBDIR}")
install(TARGETS ${KVX_INSTALLED_TOOLS} RUNTIME DESTINATION bin)
install(TARGETS rtl LIBRARY DESTINATION ${KVX_INSTALL_LIBDIR} PERMISSIONS ${KVX_LIBRARY_PERMISSIONS})
if(TARGET FFKinovex)
  install(TARGETS FFKinovex LIBRARY DESTINATION ${KVX_INSTALL_PLUGINDIR}
          PERMISSIONS ${KVX_LIBRARY_PERMISSIONS})
endif()

# Manual pages: packaging/man/<tool>.1.in with the tool's --help text filled in, gzipped.
# Dates of the pages and the changelog: the configure day, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP KVX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KVX_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(KVX_MAN_PAGES "")
foreach(tool IN LISTS KVX_INSTALLED_TOOLS)
  set(source ${CMAKE_SOURCE_DIR}/packaging/man/${tool}.1.in)
  set(page ${CMAKE_BINARY_DIR}/man/${tool}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DSOURCE=${source} -DOUTPUT=${page}
            -DVERSION=${PROJECT_VERSION} -DDATE=${KVX_RELEASE_DATE}
            -P ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake
    DEPENDS ${tool} ${source} ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake
    COMMENT "Manual page ${tool}.1" VERBATIM)
  list(APPEND KVX_MAN_PAGES ${page})
endforeach()

# Documentation: the README, the copyright and licence notes, the changelog (gzipped as Debian
# expects; -n keeps the file name and time out of the archive, so rebuilds are identical).
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(KVX_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${KVX_CHANGELOG}
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
add_custom_target(kvx_install_pages ALL DEPENDS ${KVX_MAN_PAGES} ${KVX_CHANGELOG})

install(FILES ${KVX_MAN_PAGES} DESTINATION ${KVX_INSTALL_MANDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${KVX_CHANGELOG}
        DESTINATION ${KVX_INSTALL_DOCDIR})
