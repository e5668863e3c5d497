# FLTK 1.4 for the Linux windows and message box, with both of its back-ends: Wayland where a
# compositor shows windows, X11 elsewhere. Built from FLTK's source into the build tree
# (tools/build-toolkit.sh) as a static libfltk.a, against the static libwayland-client and
# -cursor of cmake/Wayland.cmake, which is included first.
#
# With KADRIX_STATIC_TOOLKIT (the Linux archive, built in its Debian 11 root) everything
# below FLTK is linked in statically too: pango, harfbuzz and xkbcommon of the toolkit's
# own build, the root's cairo, pixman, fribidi and glib. Otherwise those come from the
# machine's shared libraries.
#
# Neither FLTK nor Xlib may load an X library or a libdecor plugin at run time beside the
# linked ones (vcl/x11/LinkedLibraries.c says why and how).
#
#   kadrix_fltk: FLTK with what it needs below it; whatever links it links the X libraries
#   too (vcl/CMakeLists.txt).
option(KADRIX_STATIC_TOOLKIT "Linux: link FLTK's cairo, pango, glib and xkbcommon statically (the archive's build)" OFF)
set(KADRIX_TOOLKIT_PREFIX "${CMAKE_BINARY_DIR}/deps/toolkit" CACHE PATH "FLTK 1.4 (and its static libraries)")

# The script returns at once where its install is up to date.
if(KADRIX_STATIC_TOOLKIT)
  set(toolkitMode static)
else()
  set(toolkitMode system)
endif()
if(NOT EXISTS "${KADRIX_TOOLKIT_PREFIX}/lib/libfltk.a")
  message(STATUS "Building FLTK 1.4 into ${KADRIX_TOOLKIT_PREFIX}")
endif()
execute_process(
  COMMAND "${CMAKE_SOURCE_DIR}/tools/build-toolkit.sh" ${toolkitMode} "${KADRIX_TOOLKIT_PREFIX}"
    "${KADRIX_WAYLAND_PREFIX}"
  RESULT_VARIABLE toolkitResult)
if(NOT toolkitResult EQUAL 0)
  message(FATAL_ERROR "FLTK could not be built (run tools/setup.sh first)")
endif()

add_library(kadrix_fltk_linked OBJECT "${PROJECT_SOURCE_DIR}/vcl/x11/LinkedLibraries.c")
target_compile_options(kadrix_fltk_linked PRIVATE -Wall -Wextra)

find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${KADRIX_TOOLKIT_PREFIX}/lib/pkgconfig:${KADRIX_WAYLAND_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
set(waylandLibraries "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-cursor.a" "${KADRIX_WAYLAND_PREFIX}/lib/libwayland-client.a"
  "${KADRIX_FFI_STATIC}")
if(KADRIX_STATIC_TOOLKIT)
  # The toolkit's own static libraries, then the root's, in one group: they call each other
  # in both directions. Of gio, pango needs only its list model.
  pkg_check_modules(KADRIX_TOOLKIT_HEADERS REQUIRED pangoxft pangocairo cairo)
  set(toolkitArchives "")
  foreach(name pangoxft-1.0 pangocairo-1.0 pangoft2-1.0 pango-1.0 harfbuzz xkbcommon)
    list(APPEND toolkitArchives "${KADRIX_TOOLKIT_PREFIX}/lib/lib${name}.a")
  endforeach()
  foreach(name cairo pixman-1 fribidi gio-2.0 gobject-2.0 glib-2.0 pcre xcb-shm xcb-render)
    find_library(KADRIX_STATIC_${name} NAMES lib${name}.a REQUIRED)
    list(APPEND toolkitArchives "${KADRIX_STATIC_${name}}")
  endforeach()
  set(toolkitLibraries -Wl,--start-group ${toolkitArchives} ${waylandLibraries} -Wl,--end-group)
  set(toolkitIncludes ${KADRIX_TOOLKIT_HEADERS_INCLUDE_DIRS})
else()
  pkg_check_modules(KADRIX_TOOLKIT_SHARED REQUIRED IMPORTED_TARGET pangoxft pangocairo cairo xkbcommon)
  set(toolkitLibraries PkgConfig::KADRIX_TOOLKIT_SHARED ${waylandLibraries})
  set(toolkitIncludes "")
endif()

add_library(kadrix_fltk_archive STATIC IMPORTED)
set_target_properties(kadrix_fltk_archive PROPERTIES
  IMPORTED_LOCATION "${KADRIX_TOOLKIT_PREFIX}/lib/libfltk.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KADRIX_TOOLKIT_PREFIX}/include;${KADRIX_WAYLAND_PREFIX}/include")

# The wrapped names are resolved by the object itself, which goes into every link whole.
add_library(kadrix_fltk INTERFACE)
target_include_directories(kadrix_fltk INTERFACE ${toolkitIncludes})
target_link_libraries(kadrix_fltk INTERFACE kadrix_fltk_archive ${toolkitLibraries}
  $<TARGET_OBJECTS:kadrix_fltk_linked> rt m pthread)
target_link_options(kadrix_fltk INTERFACE -Wl,--wrap=dlopen,--wrap=dlsym,--wrap=dlclose)
