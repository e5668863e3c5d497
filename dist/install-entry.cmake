# Installs the desktop entry with its Exec naming the installed program by its full path:
# KWin grants its screenshot interface (org.kde.KWin.ScreenShot2) only to the program that
# an entry's Exec resolves to, and a bare name resolves to nothing. Run at install time, so
# that the prefix given to `cmake --install --prefix` is the one named.
# Set by the caller: KADRIX_ENTRY (the entry as written, Exec=kadrix), KADRIX_ENTRY_DIR (a
# folder of the build's for the entry made here).

file(READ "${KADRIX_ENTRY}" entry)
set(program "${CMAKE_INSTALL_PREFIX}/bin/kadrix")
# Exec's rules: the path goes in double quotes, inside which \ " ` and $ take a backslash;
# a literal % is written %%. The key's value is then a desktop-entry string, in which each
# backslash is doubled once more.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(FIND "${entry}" "\nExec=kadrix\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${KADRIX_ENTRY} has no line Exec=kadrix to name the installed program in")
endif()
string(REPLACE "\nExec=kadrix\n" "\nExec=\"${quoted}\"\n" entry "${entry}")
get_filename_component(name "${KADRIX_ENTRY}" NAME)
file(WRITE "${KADRIX_ENTRY_DIR}/${name}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${KADRIX_ENTRY_DIR}/${name}")
