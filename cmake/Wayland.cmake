# What the native Wayland screen reader links against. Debian ships libwayland-client only as
# a shared library, so a static one is built from the distribution's source package into the
# build tree once and reused (with the protocol descriptions, see tools/build-wayland-static.sh);
# one static path serves both Linux builds.
#
#   kadrix_wayland: the client code wayland-scanner generates for wlr-screencopy-unstable-v1
#   and xdg-output-unstable-v1; brings their headers
#   (<wlr-screencopy-unstable-v1-client-protocol.h>, <xdg-output-unstable-v1-client-protocol.h>),
#   <wayland-client.h>, and the static libwayland-client and libffi.
set(KADRIX_WAYLAND_PREFIX "${CMAKE_BINARY_DIR}/deps/wayland" CACHE PATH
  "static libwayland-client and the Wayland protocol descriptions")
set(KADRIX_WAYLAND_PROTOCOLS wlr-screencopy-unstable-v1 xdg-output-unstable-v1)

set(waylandComplete TRUE)
foreach(file lib/libwayland-client.a include/wayland-client.h
             share/protocols/wlr-screencopy-unstable-v1.xml share/protocols/xdg-output-unstable-v1.xml)
  if(NOT EXISTS "${KADRIX_WAYLAND_PREFIX}/${file}")
    set(waylandComplete FALSE)
  endif()
endforeach()
if(NOT waylandComplete)
  message(STATUS "Building a static libwayland-client into ${KADRIX_WAYLAND_PREFIX}")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/tools/build-wayland-static.sh" "${KADRIX_WAYLAND_PREFIX}"
    RESULT_VARIABLE waylandResult)
  if(NOT waylandResult EQUAL 0)
    message(FATAL_ERROR "the static libwayland-client could not be built (run tools/setup.sh first)")
  endif()
endif()

find_program(KADRIX_WAYLAND_SCANNER wayland-scanner REQUIRED)
find_library(KADRIX_FFI_STATIC NAMES libffi.a REQUIRED)
find_package(Threads REQUIRED)

add_library(kadrix_wayland_client STATIC IMPORTED)
set_target_properties(kadrix_wayland_client PROPERTIES
  IMPORTED_LOCATION "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-client.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KADRIX_WAYLAND_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "${KADRIX_FFI_STATIC};rt;Threads::Threads;m")

set(protocolDir "${CMAKE_BINARY_DIR}/wayland-protocols")
set(protocolFiles "")
foreach(protocol IN LISTS KADRIX_WAYLAND_PROTOCOLS)
  set(xml "${KADRIX_WAYLAND_PREFIX}/share/protocols/${protocol}.xml")
  set(header "${protocolDir}/${protocol}-client-protocol.h")
  set(code "${protocolDir}/${protocol}-client-protocol.c")
  add_custom_command(OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${protocolDir}"
    COMMAND "${KADRIX_WAYLAND_SCANNER}" client-header "${xml}" "${header}"
    DEPENDS "${xml}"
    COMMENT "Generating ${protocol}-client-protocol.h"
    VERBATIM)
  add_custom_command(OUTPUT "${code}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${protocolDir}"
    COMMAND "${KADRIX_WAYLAND_SCANNER}" private-code "${xml}" "${code}"
    DEPENDS "${xml}"
    COMMENT "Generating ${protocol}-client-protocol.c"
    VERBATIM)
  list(APPEND protocolFiles "${header}" "${code}")
endforeach()

add_library(kadrix_wayland STATIC ${protocolFiles})
target_include_directories(kadrix_wayland PUBLIC "${protocolDir}")
target_link_libraries(kadrix_wayland PUBLIC kadrix_wayland_client)
