# The installed package "OrvaleAPI": orvale_api with its public headers, the orvale_base it links
# (a part of its implementation: no header of it is installed), a CMake package configuration and
# a pkg-config file.
#
# Those two libraries are what other programs link, so they are shared unless BUILD_SHARED_LIBS is
# set OFF. The project's other libraries follow BUILD_SHARED_LIBS as usual (static when it is
# unset): the app and the tests link the same shared libraries a caller installs, from the build
# tree through its RPATH, and CI builds once for both.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

if(NOT DEFINED BUILD_SHARED_LIBS OR BUILD_SHARED_LIBS)
  set(ORVALE_PACKAGE_LIBRARY_TYPE SHARED)
else()
  set(ORVALE_PACKAGE_LIBRARY_TYPE STATIC)
endif()

# Installed programs find the package's libraries beside them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

set(ORVALE_PACKAGE_COMPONENT OrvaleAPI)
set(ORVALE_PACKAGE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaleAPI)

# What a version promises: while the major version is 0, every minor version may change the
# installed headers' ABI, so the SONAME carries major.minor (liborvale_api.so.0.2) and the CMake
# package accepts only a request for the same major.minor. From 1.0 on the major version alone
# names the ABI. scripts/abi-check holds CI to this against the baseline in api/abi/.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ORVALE_PACKAGE_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(ORVALE_PACKAGE_COMPATIBILITY SameMinorVersion)
else()
  set(ORVALE_PACKAGE_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(ORVALE_PACKAGE_COMPATIBILITY SameMajorVersion)
endif()

# The ABI check reads the two libraries' type information; a build type without debug
# information (the ci preset's) can still give them that, without the variable tracking that
# makes -g slow at -O2. They are also built at -O2 whatever the build type's level (the ci
# preset's -O1): which of a class's member templates a library exports depends on which the
# optimiser keeps out of line, and the baseline holds what the default build exports.
option(ORVALE_ABI_DEBUG_INFO "Build the package's libraries with type information for scripts/abi-check" OFF)

# orvale_package_library(<target> [PUBLIC_HEADERS <include folder>])
# Versions the library, installs it into the package and exports it as OrvaleAPI::<target>; its
# headers are installed only when they are for callers (PUBLIC_HEADERS): callers link what the
# package's CMake target and .pc file name, so a header of a library they do not link would only
# fail at their link step.
function(orvale_package_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PUBLIC_HEADERS" "")
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${ORVALE_PACKAGE_SOVERSION}
    POSITION_INDEPENDENT_CODE ON
    # A shared library finds its sibling (orvale_api needs orvale_base) next to itself.
    INSTALL_RPATH "$ORIGIN")
  # The public headers are C++20; a caller's compiler may default to an older standard (g++ 12
  # to C++17), so the exported target asks for it, as the least a caller's target may use.
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(ORVALE_ABI_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -O2 -g -fno-var-tracking -fno-var-tracking-assignments)
  endif()
  # A build configured with ORVALE_PACKAGE_OBJECTS_FROM=<build folder> makes the library of the
  # objects that build compiled for it, which lists them when it builds tests: the package check
  # makes the static package of a shared build that way, instead of compiling the same sources a
  # second time. The objects are the same: the code marks no symbol for export, and both are
  # position-independent.
  if(ORVALE_BUILD_TESTS)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/${target}.objects
      CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
  endif()
  if(ORVALE_PACKAGE_OBJECTS_FROM)
    file(STRINGS ${ORVALE_PACKAGE_OBJECTS_FROM}/package/${target}.objects objects)
    set_target_properties(${target} PROPERTIES SOURCES "${objects}" LINKER_LANGUAGE CXX)
  endif()
  install(TARGETS ${target} EXPORT OrvaleAPITargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ORVALE_PACKAGE_COMPONENT}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ORVALE_PACKAGE_COMPONENT}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(ARG_PUBLIC_HEADERS)
    install(DIRECTORY ${ARG_PUBLIC_HEADERS}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      COMPONENT ${ORVALE_PACKAGE_COMPONENT})
  endif()
endfunction()

# Writes the package configuration, its version file and orvale-api.pc. Called once, after both
# libraries are defined.
function(orvale_package_files)
  if(ORVALE_PACKAGE_LIBRARY_TYPE STREQUAL "STATIC")
    set(ORVALE_PACKAGE_STATIC ON)
  else()
    set(ORVALE_PACKAGE_STATIC OFF)
  endif()
  install(EXPORT OrvaleAPITargets NAMESPACE OrvaleAPI:: DESTINATION ${ORVALE_PACKAGE_CMAKEDIR}
    COMPONENT ${ORVALE_PACKAGE_COMPONENT})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/OrvaleAPIConfig.cmake.in
    ${PROJECT_BINARY_DIR}/package/OrvaleAPIConfig.cmake
    INSTALL_DESTINATION ${ORVALE_PACKAGE_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/OrvaleAPIConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY ${ORVALE_PACKAGE_COMPATIBILITY})
  install(FILES ${PROJECT_BINARY_DIR}/package/OrvaleAPIConfig.cmake
    ${PROJECT_BINARY_DIR}/package/OrvaleAPIConfigVersion.cmake
    DESTINATION ${ORVALE_PACKAGE_CMAKEDIR} COMPONENT ${ORVALE_PACKAGE_COMPONENT})

  # The .pc file names its prefix relative to itself, so the package can be installed anywhere.
  # Only static archives hand their dependencies on: a shared package does not make its callers
  # install the development files of curl, ICU, libxml2 and OpenSSL. A static one names them and
  # orvale_base among the plain flags, so that the README's line links without --static, which
  # would also ask for the private libraries of those dependencies (Debian's shared libcurl
  # development files have none of curl's).
  if(ORVALE_PACKAGE_STATIC)
    set(ORVALE_PC_REQUIRES "Requires: libcurl icu-uc icu-i18n libxml-2.0 libcrypto\n")
    set(ORVALE_PC_LIBS "-lorvale_api -lorvale_base")
    set(ORVALE_PC_LIBS_PRIVATE "")
  else()
    set(ORVALE_PC_REQUIRES "")
    set(ORVALE_PC_LIBS "-lorvale_api")
    set(ORVALE_PC_LIBS_PRIVATE "Libs.private: -lorvale_base\n")
  endif()
  file(RELATIVE_PATH ORVALE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" ORVALE_PC_TO_PREFIX "${ORVALE_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/orvale-api.pc.in ${PROJECT_BINARY_DIR}/package/orvale-api.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/orvale-api.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT ${ORVALE_PACKAGE_COMPONENT})
endfunction()
