# ctest helper: fails when FILE contains the text NEEDLE (like strings | grep).
file(STRINGS "${FILE}" _hits REGEX "${NEEDLE}")
if(_hits)
  message(FATAL_ERROR "${FILE} contains the development salt")
endif()
message(STATUS "no development salt in ${FILE}")
