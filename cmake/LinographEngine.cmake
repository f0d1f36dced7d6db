# linograph_engine_library(<name> [SUBFOLDERS <folder>...] DEPENDS <library>...)
#
# One engine library: a static library of every .cpp of the calling folder
# and of the subfolders named, built on the given libraries (public, so that its users get them too).
# No Qt: the include checker (tests/layering) holds the folders to it.
function(linograph_engine_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SUBFOLDERS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "linograph_engine_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${arg_SUBFOLDERS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    message(FATAL_ERROR "linograph_engine_library(${name}): no .cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
endfunction()
