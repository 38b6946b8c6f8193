# Compiler warnings as interface targets: every target of the project links
# telvarin_warnings, the engine telvarin_engine_warnings (the same and more).
add_library(telvarin_warnings INTERFACE)
target_compile_options(telvarin_warnings INTERFACE -Wall -Wextra -Wshadow)
if(TELVARIN_WERROR)
  target_compile_options(telvarin_warnings INTERFACE -Werror)
endif()

# The engine reads sizes and bit fields of outside input: no silent narrowing
# or change of sign there.
add_library(telvarin_engine_warnings INTERFACE)
target_compile_options(telvarin_engine_warnings INTERFACE -Wconversion -Wsign-conversion)
target_link_libraries(telvarin_engine_warnings INTERFACE telvarin_warnings)

# Called once at the end of the top-level CMakeLists.txt: a target that
# compiles code without linking one of the two would build without warnings
# (and without -Werror in CI), so configuring stops and names it.
function(telvarin_require_warnings)
  set(missing)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links OR NOT ("telvarin_warnings" IN_LIST links OR "telvarin_engine_warnings" IN_LIST links))
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "These targets link neither telvarin_warnings nor telvarin_engine_warnings: ${missing}")
  endif()
endfunction()
