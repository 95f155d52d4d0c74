# Install rules and the package a host finds: the libraries, their headers, anitool, a CMake
# package (find_package(NimbrelCodecsAni)) and a pkg-config file (nimbrel-codecs-ani).
#
# Included last from the root CMakeLists.txt, once every target exists. Nothing here adds a
# compile option to an exported target: the warning flags stay PRIVATE to our own builds.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers keep their folders, so that their own #include "host/..." lines resolve against
# this one include directory.
set(ANI_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/Nimbrel.Codecs.Ani)
set(ANI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/NimbrelCodecsAni)

# The names a host links, the same in a build tree that adds ours as a subdirectory.
add_library(Nimbrel::CodecsAni ALIAS Nimbrel.Codecs.Ani)
add_library(Nimbrel::CodecsAniStatic ALIAS Nimbrel.Codecs.Ani.static)
add_library(Nimbrel::KernelReference ALIAS Nimbrel.Kernel.Reference)
add_library(Nimbrel::KernelReferenceShared ALIAS Nimbrel.Kernel.Reference.shared)
set_target_properties(Nimbrel.Codecs.Ani PROPERTIES EXPORT_NAME CodecsAni)
set_target_properties(Nimbrel.Codecs.Ani.static PROPERTIES EXPORT_NAME CodecsAniStatic)
set_target_properties(Nimbrel.Kernel.Reference PROPERTIES EXPORT_NAME KernelReference)
set_target_properties(Nimbrel.Kernel.Reference.shared PROPERTIES EXPORT_NAME KernelReferenceShared)

foreach(target Nimbrel.Codecs.Ani Nimbrel.Codecs.Ani.static Nimbrel.Kernel.Reference
    Nimbrel.Kernel.Reference.shared)
  target_include_directories(${target} PUBLIC $<INSTALL_INTERFACE:${ANI_INSTALL_INCLUDEDIR}>)
endforeach()

option(ANI_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
if(NOT ANI_INSTALL)
  return()
endif()

install(TARGETS Nimbrel.Codecs.Ani Nimbrel.Codecs.Ani.static Nimbrel.Kernel.Reference
    Nimbrel.Kernel.Reference.shared
  EXPORT NimbrelCodecsAniTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only what a host uses: the codec's entry (the class, the result codes, the library's identity)
# and the host side, the interfaces and the reference host's streams, kernel and conversions.
# format/, read/ and write/ are the codec's own and stay in the build tree (docs/architecture.md).
install(FILES
    ${PROJECT_SOURCE_DIR}/codec/codec.h
    ${PROJECT_SOURCE_DIR}/codec/file_map.h
    ${PROJECT_SOURCE_DIR}/codec/layout_rewrite.h
    ${PROJECT_SOURCE_DIR}/codec/library_identity.h
    ${PROJECT_SOURCE_DIR}/codec/result_codes.h
  DESTINATION ${ANI_INSTALL_INCLUDEDIR}/codec)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host
  DESTINATION ${ANI_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

if(TARGET anitool)
  install(TARGETS anitool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where bash-completion, zsh and fish look for a program's completion.
  install(FILES ${PROJECT_BINARY_DIR}/completions/anitool
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_BINARY_DIR}/completions/_anitool
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES ${PROJECT_BINARY_DIR}/completions/anitool.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
if(TARGET anitool_man)
  install(FILES ${PROJECT_BINARY_DIR}/anitool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT NimbrelCodecsAniTargets
  NAMESPACE Nimbrel::
  DESTINATION ${ANI_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/NimbrelCodecsAniConfig.cmake.in
  ${PROJECT_BINARY_DIR}/NimbrelCodecsAniConfig.cmake
  INSTALL_DESTINATION ${ANI_INSTALL_CMAKEDIR})
# The shared library's soname carries the major version, so any release of the same major
# version is a drop-in for a host built against another.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/NimbrelCodecsAniConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/NimbrelCodecsAniConfig.cmake
    ${PROJECT_BINARY_DIR}/NimbrelCodecsAniConfigVersion.cmake
  DESTINATION ${ANI_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file itself, so an installed tree can be moved (or
# installed with cmake --install --prefix) and still be found.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ANI_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ANI_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH ANI_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" ANI_PC_UP "${ANI_PC_UP}")
  set(ANI_PC_PREFIX "\${pcfiledir}/${ANI_PC_UP}")
  set(ANI_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ANI_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/Nimbrel.Codecs.Ani")
else()
  set(ANI_PC_INCLUDEDIR "\${prefix}/${ANI_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/nimbrel-codecs-ani.pc.in
  ${PROJECT_BINARY_DIR}/nimbrel-codecs-ani.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nimbrel-codecs-ani.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
