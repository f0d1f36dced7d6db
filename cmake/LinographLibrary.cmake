# The engine as a shared library for C++ programs (docs/library.md):
#   lib/<multiarch>/liblinograph.so.<major>   exports only the namespace linograph
#                                             (engine/Library.map); finds the picture
#                                             library through RUNPATH $ORIGIN/linograph
#   include/linograph/Linograph.h, Version.h  the interface and the version macros
#   lib/<multiarch>/cmake/Linograph/          find_package(Linograph) -> Linograph::linograph
#   lib/<multiarch>/pkgconfig/linograph.pc    pkg-config --cflags --libs linograph
# The program and the Python module link the engine's static libraries
# instead: they use more than its interface and start faster without it.
include(CMakePackageConfigHelpers)

# Beside the program's private library folder, where the linker and the
# loader look: lib/<multiarch> on Debian, for /usr and /usr/local alike.
get_filename_component(linograph_public_libdir ${linograph_libdir} DIRECTORY)
set(linograph_cmakedir ${linograph_public_libdir}/cmake/Linograph)
set(linograph_includedir include)
# What a C++ program includes: the interface, and the headers it includes.
set(linograph_public_headers ${CMAKE_SOURCE_DIR}/engine/Linograph.h ${CMAKE_BINARY_DIR}/generated/engine/Version.h)

add_library(linograph_library SHARED ${CMAKE_SOURCE_DIR}/engine/shared/HeaderCheck.cpp)
# Every call of the interface, also those no other code of the library makes.
target_link_libraries(linograph_library PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,lg_linograph>" lg_dxf lg_recognize
                      lg_raster pixbank3 lg_core)
target_link_options(linograph_library PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/engine/Library.map)
# Every symbol found when the library is made, not when a program loads it;
# but a sanitizer's runtime comes with the program that loads the library.
if(NOT LINOGRAPH_SANITIZE AND NOT LINOGRAPH_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(linograph_library PRIVATE -Wl,--no-undefined)
endif()
target_include_directories(linograph_library INTERFACE $<INSTALL_INTERFACE:${linograph_includedir}>)
target_compile_features(linograph_library INTERFACE cxx_std_20)
set_target_properties(linograph_library PROPERTIES
    OUTPUT_NAME linograph
    EXPORT_NAME linograph
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/engine/Library.map
    INSTALL_RPATH "$ORIGIN/linograph")

# The library goes with the program's package (it shares the picture
# library); what building against it needs goes into the dev component.
install(TARGETS linograph_library EXPORT LinographTargets
    LIBRARY DESTINATION ${linograph_public_libdir} NAMELINK_COMPONENT dev)
# The picture library it loads, where its RUNPATH finds it; in the package
# too, so that the linker of a program finds it as the loader will.
install(TARGETS pixbank3 EXPORT LinographTargets LIBRARY DESTINATION ${linograph_libdir})
install(FILES ${linograph_public_headers} DESTINATION ${linograph_includedir}/linograph COMPONENT dev)
install(EXPORT LinographTargets NAMESPACE Linograph:: DESTINATION ${linograph_cmakedir} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/LinographConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/LinographConfig.cmake INSTALL_DESTINATION ${linograph_cmakedir})
# Programs built for 3.x run with any later 3.x: the major number is the SONAME's.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/LinographConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/LinographConfig.cmake ${CMAKE_BINARY_DIR}/cmake/LinographConfigVersion.cmake
    DESTINATION ${linograph_cmakedir} COMPONENT dev)

# pkg-config: the prefix taken from where the file lies, so that a prefix
# that is moved (a DESTDIR staging, an unpacked package) stays usable.
file(RELATIVE_PATH pc_to_prefix /${linograph_public_libdir}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/cmake/linograph.pc.in ${CMAKE_BINARY_DIR}/cmake/linograph.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/linograph.pc DESTINATION ${linograph_public_libdir}/pkgconfig COMPONENT dev)
