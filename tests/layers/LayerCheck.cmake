# The engine's layers as the build sees them: each layer's headers are found
# with the include folders a layer's own code gets, and a header of any
# higher layer, of the texts or of Qt cannot even be found there.
#   COMPILER  the C++ compiler
#   DIR       folder holding, for each layer, NAME.includes: its include
#             folders (as its sources are compiled), separated by ";"
#   LAYERS    the layers from the lowest up, each NAME:HEADER with a header
#             of that layer
#   ABOVE     headers from above the engine (texts, Qt), found by no layer
cmake_minimum_required(VERSION 3.25)

set(work ${DIR}/work)
file(MAKE_DIRECTORY ${work})
set(failures)

# check(layer header expect): compiles a source that includes header with
# the layer's include folders; expect is "found" or "missing".
function(check layer header expect)
  file(READ ${DIR}/${layer}.includes includes)
  string(STRIP "${includes}" includes)
  list(TRANSFORM includes PREPEND -I)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
  file(WRITE ${work}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -E -o /dev/null ${includes} ${work}/${name}.cpp
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(expect STREQUAL "found" AND NOT result EQUAL 0)
    set(failures "${failures}\n${layer} cannot include its own ${header}:\n${errors}" PARENT_SCOPE)
  elseif(expect STREQUAL "missing")
    string(FIND "${errors}" "${header}" named)
    if(result EQUAL 0 OR named EQUAL -1 OR NOT errors MATCHES "No such file|not found")
      set(failures "${failures}\n${layer} includes ${header} from above it\n${errors}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(names)
set(headers)
foreach(entry IN LISTS LAYERS)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 header)
  list(APPEND names ${name})
  list(APPEND headers ${header})
endforeach()

list(LENGTH names count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET names ${i} layer)
  list(GET headers ${i} own)
  check(${layer} ${own} found)
  if(i LESS last)
    math(EXPR next "${i} + 1")
    foreach(j RANGE ${next} ${last})
      list(GET headers ${j} higher)
      check(${layer} ${higher} missing)
    endforeach()
  endif()
  foreach(header IN LISTS ABOVE)
    check(${layer} ${header} missing)
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The engine's layers:${failures}")
endif()
