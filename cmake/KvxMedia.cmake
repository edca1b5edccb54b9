# Media stack targets.
#
# kvx_media_headers: headers only, for the plug-in's subsystems. They are compiled against the
# FFmpeg, SDL 1.2, SoundTouch and MediaInfo headers for types and constants but load the
# libraries at run time, so nothing here links them.
#
# kvx_media_link: the FFmpeg libraries linked directly, for tools that are not part of the
# plug-in (the test-media generator, benchmarks' reference loops).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVX_FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavfilter libavdevice libswscale libswresample libavutil)
pkg_check_modules(KVX_SDL REQUIRED sdl)
pkg_check_modules(KVX_SOUNDTOUCH REQUIRED soundtouch)
find_package(X11 REQUIRED)

add_library(kvx_media_headers INTERFACE)
target_include_directories(kvx_media_headers SYSTEM INTERFACE
  ${KVX_FFMPEG_INCLUDE_DIRS} ${KVX_SDL_INCLUDE_DIRS} /usr/include/soundtouch /usr/include)
target_compile_definitions(kvx_media_headers INTERFACE __STDC_CONSTANT_MACROS)

add_library(kvx_media_link INTERFACE)
target_link_libraries(kvx_media_link INTERFACE PkgConfig::KVX_FFMPEG)
