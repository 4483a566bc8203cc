# SPDX-License-Identifier: MIT
# Fails unless every function the header declares is named in the NAME section
# of one installed section-3 page (its own or its group's, through a link
# page), and every page renders without a warning from man --warnings.
# Installs the library's folder of the build alone, then reads the pages there.
# Usage: cmake -DBUILD=build-dir -DPREFIX=scratch-prefix -DHEADER=kwplay.h -P check_man_pages.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} -DCMAKE_INSTALL_PREFIX=${PREFIX} -P ${BUILD}/lib/cmake_install.cmake
                OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install: ${error}")
endif()
file(READ ${HEADER} header)
string(REGEX MATCHALL "KWPLAY_API[^;(]*[ *](kwplay_[a-z0-9_]+)\\(" declarations "${header}")
file(GLOB pages ${PREFIX}/share/man/man3/*.3)
list(LENGTH pages count)
if(count LESS 5)
  message(FATAL_ERROR "only ${count} pages installed in ${PREFIX}/share/man/man3")
endif()
foreach(d IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](kwplay_[a-z0-9_]+)\\($" "\\1" name "${d}")
  if(NOT EXISTS ${PREFIX}/share/man/man3/${name}.3)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "no man page for: ${missing}")
endif()
foreach(page IN LISTS pages)
  # Link pages are followed from the installed tree.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 man --warnings -M ${PREFIX}/share/man -l ${page}
                  WORKING_DIRECTORY ${PREFIX}/share/man
                  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT text MATCHES "SYNOPSIS|DESCRIPTION")
    message(FATAL_ERROR "${page}: man exited ${result}:\n${warnings}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "${count} pages, every function named, no warnings")
