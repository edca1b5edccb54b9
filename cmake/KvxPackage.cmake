# The Debian packages: `cpack -G DEB` (or scripts/package) in a build tree makes, from the install
# rules of cmake/KvxInstall.cmake, stripped, with the version of the project() line, one package
# per install component: kinovex_<version>_amd64.deb (Runtime) and kinovex-dev_<version>_amd64.deb
# (Development: headers, pkg-config file, embedding guide and example host), which depends on
# exactly that version of kinovex.
#
# Depends (cmake/KvxPackageDepends.cmake): the libraries the binaries link are found by
# dpkg-shlibdeps (libc6, libstdc++6, ...); the ones the plug-in and the tools load by file name
# at run time cannot be seen that way, so they are listed here, once, with the font the host's
# control bar asks fontconfig for.
if(NOT KVX_INSTALL_RULES)
  return()
endif()

set(KVX_RUNTIME_PACKAGES
  libavcodec59 libavformat59 libavfilter8 libavdevice59 libavutil57 libswresample4 libswscale6
  libsdl1.2debian libsoundtouch1 libmediainfo0v5 libx11-6 libpng16-16
  fonts-dejavu-core)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinovex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kinovex")
set(CPACK_PACKAGE_CONTACT "${KVX_PACKAGE_MAINTAINER}")
# Each package's description is its component's, the synopsis on its first line (CPack's summary
# is left at its default, so that it is not put in front of both).
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "video-player plug-in of the Kinovex inspection review host\n"
  "FFKinovex is the video-player plug-in of the Kinovex pipe-inspection\n"
  "review host: it plays any file FFmpeg can open into the host's window,\n"
  "with pause, seek, speed change that keeps the pitch, frame steps, full\n"
  "screen and snapshots.\n"
  "\n"
  "This package holds the plug-in, its run-time layer, the reference host\n"
  "kinovex-host that loads it as the inspection application does, the\n"
  "player, probe and benchmark tools and the test-media generator.")
string(REPLACE ";" "" CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_COMPONENT_RUNTIME_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kinovex)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME kinovex-dev)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "development files for hosts of the FFKinovex video-player plug-in\n"
  "The headers of the host contract (the host's and the engine's interfaces,\n"
  "the plug-in object and the run-time layer's types they use), a pkg-config\n"
  "file (kinovex) for building a host against librtl, the embedding guide,\n"
  "and a small example host that plays a movie and takes a snapshot.")
string(REPLACE ";" "" CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "${CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The example host makes its window with Xlib, and the pkg-config file requires x11.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "kinovex (= ${PROJECT_VERSION}), libx11-dev")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# kvx-bench starts a virtual X server of its own when there is no display.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xvfb)

set(KVX_PACKAGE_ELF_TARGETS ${KVX_INSTALLED_TOOLS} rtl)
if(TARGET FFKinovex)
  list(APPEND KVX_PACKAGE_ELF_TARGETS FFKinovex)
endif()
list(TRANSFORM KVX_PACKAGE_ELF_TARGETS REPLACE "(.+)" "$<TARGET_FILE:\\1>")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/KvxPackageElfFiles.cmake
  CONTENT "set(KVX_PACKAGE_ELF_FILES \"${KVX_PACKAGE_ELF_TARGETS}\")
set(KVX_PACKAGE_PRIVATE_LIB_DIRS \"$<TARGET_FILE_DIR:rtl>\")\n")
set(CPACK_KVX_ELF_LIST ${CMAKE_BINARY_DIR}/KvxPackageElfFiles.cmake)
set(CPACK_KVX_RUNTIME_PACKAGES ${KVX_RUNTIME_PACKAGES})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/KvxPackageDepends.cmake)

include(CPack)
