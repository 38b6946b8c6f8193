# Fails when a header in one of the libraries' folders is missing from the
# headers the build compiles on their own (listed among its library's
# sources in the folder's CMakeLists.txt).
#   LISTED  file with the checked headers, one absolute path a line
#   ROOTS   folders whose headers must all be checked
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LISTED} listed)
set(unlisted)
foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE found ${root}/*.h)
  foreach(header IN LISTS found)
    if(NOT header IN_LIST listed)
      list(APPEND unlisted ${header})
    endif()
  endforeach()
endforeach()
if(unlisted)
  list(JOIN unlisted "\n  " unlisted)
  message(FATAL_ERROR "Headers not listed among their library's sources, so not checked:\n  ${unlisted}")
endif()
