# Every public header compiles on its own and together with all others: for
# each header of a library one generated source includes it (twice, so a
# missing include guard shows too), and one source includes every checked
# header. They are object libraries of the normal build; nothing links them.

set(TELVARIN_HEADER_CHECK_DIR ${CMAKE_BINARY_DIR}/header_check)
define_property(GLOBAL PROPERTY TELVARIN_CHECKED_HEADERS BRIEF_DOCS "Headers included by the header check"
                FULL_DOCS "Paths relative to the include folder of their library")
define_property(GLOBAL PROPERTY TELVARIN_CHECKED_HEADER_FILES BRIEF_DOCS "Headers included by the header check"
                FULL_DOCS "Absolute paths")
define_property(GLOBAL PROPERTY TELVARIN_CHECKED_LIBRARIES BRIEF_DOCS "Libraries whose headers are checked"
                FULL_DOCS "Linked by the source that includes every header")

# telvarin_check_headers(library warnings): the headers listed among the
# library's sources, each included the way users of the library include it
# (relative to the library's folder), compiled with the given warnings
# target.
function(telvarin_check_headers library warnings)
  get_target_property(sources ${library} SOURCES)
  get_target_property(directory ${library} SOURCE_DIR)
  set(checks)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE header)
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${directory} OUTPUT_VARIABLE included)
    set(check ${TELVARIN_HEADER_CHECK_DIR}/${library}/${included}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${included}\"\n#include \"${included}\"\n")
    list(APPEND checks ${check})
    set_property(GLOBAL APPEND PROPERTY TELVARIN_CHECKED_HEADERS ${included})
    set_property(GLOBAL APPEND PROPERTY TELVARIN_CHECKED_HEADER_FILES ${header})
  endforeach()
  if(NOT checks)
    message(FATAL_ERROR "${library} lists no headers among its sources")
  endif()
  add_library(${library}_headers OBJECT ${checks})
  set_target_properties(${library}_headers PROPERTIES AUTOMOC OFF)
  target_link_libraries(${library}_headers PRIVATE ${library} ${warnings})
  set_property(GLOBAL APPEND PROPERTY TELVARIN_CHECKED_LIBRARIES ${library})
endfunction()

# After every library: one source that includes all checked headers.
function(telvarin_check_all_headers)
  get_property(headers GLOBAL PROPERTY TELVARIN_CHECKED_HEADERS)
  get_property(libraries GLOBAL PROPERTY TELVARIN_CHECKED_LIBRARIES)
  list(TRANSFORM headers REPLACE "(.+)" "#include \"\\1\"")
  list(JOIN headers "\n" content)
  file(CONFIGURE OUTPUT ${TELVARIN_HEADER_CHECK_DIR}/all.cpp CONTENT "${content}\n")
  add_library(telvarin_all_headers OBJECT ${TELVARIN_HEADER_CHECK_DIR}/all.cpp)
  set_target_properties(telvarin_all_headers PROPERTIES AUTOMOC OFF)
  target_link_libraries(telvarin_all_headers PRIVATE ${libraries} telvarin_warnings)
endfunction()
