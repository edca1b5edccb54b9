# The Debian package: `cpack -G DEB` (or scripts/package) in a build tree makes
# kinovex_<version>_amd64.deb from the install rules of cmake/KvxInstall.cmake, stripped, with
# the version of the project() line.
#
# Depends (cmake/KvxPackageDepends.cmake): the libraries the binaries link are found by
# dpkg-shlibdeps (libc6, libstdc++6, ...); the ones the plug-in and the tools load by file name
# at run time cannot be seen that way, so they are listed here, once.
if(NOT KVX_INSTALL_RULES)
  return()
endif()

set(KVX_RUNTIME_PACKAGES
  libavcodec59 libavformat59 libavfilter8 libavdevice59 libavutil57 libswresample4 libswscale6
  libsdl1.2debian libsoundtouch1 libmediainfo0v5 libx11-6 libpng16-16)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinovex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kinovex")
set(CPACK_PACKAGE_CONTACT "${KVX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video-player plug-in of the Kinovex inspection review host")
set(CPACK_PACKAGE_DESCRIPTION
  "FFKinovex is the video-player plug-in of the Kinovex pipe-inspection\n"
  "review host: it plays any file FFmpeg can open into the host's window,\n"
  "with pause, seek, speed change that keeps the pitch, frame steps, full\n"
  "screen and snapshots.\n"
  "\n"
  "This package holds the plug-in, its run-time layer, the reference host\n"
  "kinovex-host that loads it as the inspection application does, the\n"
  "player, probe and benchmark tools and the test-media generator.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
