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
  # Hidden unless declared in engine/Linograph.h (its visibility pragma): the
  # shared library liblinograph exports its interface, not the helpers the
  # program, the window and the Python module share from these libraries.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# linograph_own_cxx_runtime(<target>)
#
# Links the C++ runtime (libstdc++, libgcc) into the target instead of
# loading it: loading and binding libstdc++.so cost a conversion of a small
# picture about 0.7 ms of CPU, half of what potrace takes for the whole
# (bench/startup, docs/benchmarks.md). For the program and the picture
# library only, whose interfaces are C (PixBank3.h, the window library's
# entry): no C++ object, exception or allocation crosses them, so each may
# keep a runtime of its own; the picture library's stays hidden
# (--exclude-libs), so that it never stands in for the runtime of a program
# that loads it. Sanitizer and fuzzing builds keep the shared runtime their
# interceptors expect.
function(linograph_own_cxx_runtime target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT LINOGRAPH_SANITIZE AND NOT LINOGRAPH_FUZZ
     AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
  endif()
endfunction()
