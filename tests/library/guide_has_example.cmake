# SPDX-License-Identifier: MIT
# Fails unless the guide holds the example program's source word for word, so
# the example a reader copies is the one the tests compile and run.
file(READ ${GUIDE} guide)
file(READ ${EXAMPLE} example)
string(FIND "${guide}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${GUIDE} does not contain ${EXAMPLE} as it is")
endif()
