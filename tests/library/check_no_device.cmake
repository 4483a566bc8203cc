# SPDX-License-Identifier: MIT
# Fails when the library imports or contains anything of the audio device: SDL
# symbols in its dynamic table, SDL's names or the device's failure texts in its
# bytes. The library is the engine alone; the device is the programs' business.
# Usage: cmake -DLIB=libkwplay.so -P check_no_device.cmake
execute_process(COMMAND nm -D --format=posix ${LIB} OUTPUT_VARIABLE table RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]*SDL[^\n]*" symbols "${table}")
if(symbols)
  message(FATAL_ERROR "SDL in the dynamic symbol table: ${symbols}")
endif()
if(NOT table MATCHES "kwplay_open_memory")
  message(FATAL_ERROR "read no symbol table from ${LIB}")
endif()

# The printable runs of the file's bytes, as strings(1) reads them.
set(device "SDL|CoreAudio|FindNextComponent|OpenAComponent|AudioUnitInitialize|AudioUnitSetProperty|AudioOutputUnit|CloseComponent")
file(STRINGS ${LIB} texts REGEX "${device}")
string(REGEX MATCHALL "[A-Za-z_0-9.]*(${device})[A-Za-z_0-9 .():-]*" found "${texts}")
if(found)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "device texts in ${LIB}: ${found}")
endif()
message(STATUS "no SDL symbols, no device texts")
