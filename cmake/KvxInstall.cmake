# Install rules: `cmake --install build --prefix /usr` (DESTDIR honoured) lays out the tree the
# Debian package ships (cmake/KvxPackage.cmake):
#
#   bin/                        the host and the tools users run
#   lib/kinovex/librtl.so       the run-time layer the host and the plug-in share (private)
#   lib/kinovex/plugins/        FFKinovex.so, the folder the installed host loads
#   share/man/man1/             the tools' manual pages (roff sources in packaging/man/)
#   share/doc/kinovex/          README (and the docs it links), copyright and licence notes, changelog
#
# and, as the component Development (the kinovex-dev package), what a host is built with:
#
#   include/kinovex/            the host contract and the run-time headers it needs
#   share/pkgconfig/kinovex.pc  pkg-config's flags: those headers, -lrtl from lib/kinovex, rpath
#   share/doc/kinovex-dev/      the embedding guide, the example host's source, copyright, changelog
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
# Everything below without a component of its own is the run-time package's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Runtime)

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

# Manual pages: packaging/man/<tool>.1.in with the version and date filled in, gzipped. The
# pages are written by hand; the install tests check that each names every option of its
# tool's help and fits 80 columns.
# Dates of the pages and the changelog: the configure day, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP KVX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KVX_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(KVX_MAN_PAGES "")
foreach(tool IN LISTS KVX_INSTALLED_TOOLS)
  set(source ${CMAKE_SOURCE_DIR}/packaging/man/${tool}.1.in)
  set(page ${CMAKE_BINARY_DIR}/man/${tool}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${page}
            -DVERSION=${PROJECT_VERSION} -DDATE=${KVX_RELEASE_DATE}
            -P ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/KvxManPage.cmake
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
# The README links its measurement and robustness history in docs/; installed beside it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/performance.md ${CMAKE_SOURCE_DIR}/docs/reliability.md
        DESTINATION ${KVX_INSTALL_DOCDIR}/docs)

# --- Development: the kinovex-dev package ---
set(KVX_INSTALL_INCLUDEDIR include/kinovex)
set(KVX_INSTALL_DEVDOCDIR share/doc/kinovex-dev)
# The headers a host includes, each with what it includes in turn (the stage's header check
# compiles every one of them alone): the contract, the plug-in object the host receives, the
# engine's interfaces, and the run-time layer's types they use or a host needs (window control,
# bitmap, string list, exceptions, main-thread queue, the locks and their annotations).
set(KVX_DEV_HEADERS
  contract/HostInterfaces.h contract/HostReferences.h contract/NoRefCount.h
  plugin/PluginInterfaces.h
  engine/MultimediaEngine.h engine/FrameReview.h engine/PlaybackVolume.h
  rtl/Interfaces.h rtl/Exception.h rtl/Forms.h rtl/Bitmap.h rtl/StringList.h rtl/Thread.h
  rtl/SyncObjs.h rtl/ThreadAnnotations.h)
foreach(header IN LISTS KVX_DEV_HEADERS)
  get_filename_component(room ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${KVX_INSTALL_INCLUDEDIR}/${room}
          COMPONENT Development)
endforeach()
# The pkg-config file names the prefix the tree is installed under, known only at install time.
install(CODE "set(KVX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
set(KVX_INSTALL_LIBDIR ${KVX_INSTALL_LIBDIR})
set(KVX_INSTALL_PLUGINDIR ${KVX_INSTALL_PLUGINDIR})
set(PROJECT_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/kinovex.pc.in
               \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/pkgconfig/kinovex.pc\" @ONLY)
message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/pkgconfig/kinovex.pc\")"
  COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/docs/embedding.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${KVX_CHANGELOG}
        DESTINATION ${KVX_INSTALL_DEVDOCDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/examples/minimal-host/MinimalHost.cpp
              ${CMAKE_SOURCE_DIR}/examples/minimal-host/Makefile
        DESTINATION ${KVX_INSTALL_DEVDOCDIR}/examples/minimal-host COMPONENT Development)
