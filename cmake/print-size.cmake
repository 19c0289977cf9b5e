# Prints the module's size and fails the build when it exceeds LIMIT bytes.
#   cmake -DFILE=<module> -DLIMIT=<bytes>|none -P print-size.cmake
# LIMIT=none only prints (for instrumented builds that are never shipped).
if(NOT DEFINED FILE OR NOT DEFINED LIMIT)
  message(FATAL_ERROR "print-size.cmake needs -DFILE=<module> and -DLIMIT=<bytes>|none")
endif()
if(NOT LIMIT STREQUAL "none" AND NOT LIMIT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "print-size.cmake: LIMIT must be a number of bytes or none, not '${LIMIT}'")
endif()
file(SIZE "${FILE}" sz)
math(EXPR kib "${sz} / 1024")
message("module size: ${FILE}: ${sz} bytes (${kib} KiB; the archive search window is 512 KiB)")
if(NOT LIMIT STREQUAL "none" AND sz GREATER LIMIT)
  math(EXPR limit_kib "${LIMIT} / 1024")
  message(FATAL_ERROR "module ${FILE} is ${sz} bytes, more than the limit of ${LIMIT} bytes (${limit_kib} KiB)")
endif()
