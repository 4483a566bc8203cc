# SPDX-License-Identifier: MIT
# Found by header and library rather than pkg-config, as the stage's libraries
# are, so the library builds alone with nothing but these.
find_path(KW_ARCHIVE_INCLUDE_DIR archive.h REQUIRED)
find_library(KW_ARCHIVE_LIBRARY archive REQUIRED)
# kwarchive: modules in archives and compressed files (kwplay/module_archive.h),
# a target of its own because libkwplay opens compressed modules too.
add_library(kwarchive STATIC ${CMAKE_CURRENT_LIST_DIR}/src/module_archive.cpp)
target_include_directories(kwarchive PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_include_directories(kwarchive SYSTEM PRIVATE ${KW_ARCHIVE_INCLUDE_DIR})
target_link_libraries(kwarchive PUBLIC core PRIVATE ${KW_ARCHIVE_LIBRARY})
set_target_properties(kwarchive PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
