# libjpeg-turbo for the Windows build: Debian has no mingw package of it, so it is built
# from the distribution's source package into the build tree once and reused afterwards.
set(KADRIX_JPEG_PREFIX "${CMAKE_BINARY_DIR}/deps/jpeg-mingw" CACHE PATH "libjpeg-turbo built for mingw-w64")

if(NOT EXISTS "${KADRIX_JPEG_PREFIX}/lib/libjpeg.a")
  message(STATUS "Building libjpeg-turbo for mingw-w64 into ${KADRIX_JPEG_PREFIX}")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/tools/build-jpeg-mingw.sh" "${KADRIX_JPEG_PREFIX}"
    RESULT_VARIABLE jpegResult)
  if(NOT jpegResult EQUAL 0)
    message(FATAL_ERROR "libjpeg-turbo for mingw-w64 could not be built (run tools/setup.sh first)")
  endif()
endif()

add_library(JPEG::JPEG STATIC IMPORTED)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION "${KADRIX_JPEG_PREFIX}/lib/libjpeg.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KADRIX_JPEG_PREFIX}/include")
