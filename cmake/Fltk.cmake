# FLTK 1.3 for the Linux windows and message box: Debian's static libfltk.a and its headers,
# linked so that neither FLTK nor Xlib loads an X library at run time
# (vcl/x11/LinkedLibraries.c says why and how). The same for both Linux builds.
#
#   kadrix_fltk: FLTK with its run-time loading answered from the program's own copies;
#   whatever links it links libXrandr and libXcursor too.
find_library(FLTK_STATIC_LIBRARY NAMES libfltk.a REQUIRED)
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)

add_library(kadrix_fltk_archive STATIC IMPORTED)
set_target_properties(kadrix_fltk_archive PROPERTIES
  IMPORTED_LOCATION "${FLTK_STATIC_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FLTK_INCLUDE_DIR}")

add_library(kadrix_fltk_linked OBJECT "${PROJECT_SOURCE_DIR}/vcl/x11/LinkedLibraries.c")
target_compile_options(kadrix_fltk_linked PRIVATE -Wall -Wextra)

# The wrapped names are resolved by the object itself, which goes into every link whole.
add_library(kadrix_fltk INTERFACE)
target_link_libraries(kadrix_fltk INTERFACE kadrix_fltk_archive $<TARGET_OBJECTS:kadrix_fltk_linked>)
target_link_options(kadrix_fltk INTERFACE -Wl,--wrap=dlopen,--wrap=dlsym,--wrap=dlclose)
