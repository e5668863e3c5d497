# The Wayland client side of the screen reader and the toolkit: a static libwayland-client
# (and libwayland-cursor, for the toolkit's pointer), built once
# from Debian's source package into the build tree (Debian ships only the shared one), and
# the client code of the protocols the reader speaks, made by wayland-scanner.
set(KADRIX_WAYLAND_PREFIX "${CMAKE_BINARY_DIR}/deps/wayland" CACHE PATH "static libwayland-client and protocols")

if(NOT EXISTS "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-client.a" OR
   NOT EXISTS "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-cursor.a" OR
   NOT EXISTS "${KADRIX_WAYLAND_PREFIX}/share/protocols/ext-foreign-toplevel-list-v1.xml" OR
   NOT EXISTS "${KADRIX_WAYLAND_PREFIX}/share/protocols/kde-output-order-v1.xml")
  message(STATUS "Building a static libwayland-client into ${KADRIX_WAYLAND_PREFIX}")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/tools/build-wayland-static.sh" "${KADRIX_WAYLAND_PREFIX}"
    RESULT_VARIABLE waylandResult)
  if(NOT waylandResult EQUAL 0)
    message(FATAL_ERROR "libwayland-client could not be built (run tools/setup.sh first)")
  endif()
endif()

# The scanner built with the library, where there is one (tools/build-wayland-static.sh).
find_program(WAYLAND_SCANNER wayland-scanner HINTS "${KADRIX_WAYLAND_PREFIX}/bin" REQUIRED)
find_library(KADRIX_FFI_STATIC NAMES libffi.a REQUIRED)

set(protocolDir "${CMAKE_BINARY_DIR}/wayland-protocols")
set(protocolSources "")
foreach(protocol wlr-screencopy-unstable-v1 xdg-output-unstable-v1 ext-image-copy-capture-v1 ext-image-capture-source-v1
    ext-foreign-toplevel-list-v1 kde-output-order-v1)
  set(xml "${KADRIX_WAYLAND_PREFIX}/share/protocols/${protocol}.xml")
  add_custom_command(
    OUTPUT "${protocolDir}/${protocol}-client-protocol.h" "${protocolDir}/${protocol}-protocol.c"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${protocolDir}"
    COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${protocolDir}/${protocol}-client-protocol.h"
    COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${protocolDir}/${protocol}-protocol.c"
    DEPENDS "${xml}"
    VERBATIM)
  list(APPEND protocolSources "${protocolDir}/${protocol}-client-protocol.h" "${protocolDir}/${protocol}-protocol.c")
endforeach()

add_library(kadrix_wayland STATIC ${protocolSources})
target_include_directories(kadrix_wayland PUBLIC "${protocolDir}" "${KADRIX_WAYLAND_PREFIX}/include")
target_link_libraries(kadrix_wayland PUBLIC "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-client.a"
  "${KADRIX_FFI_STATIC}" rt m pthread)
