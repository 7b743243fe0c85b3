# Build helpers shared by every module, stand-in and test folder.
#
# A module folder holds <MODULE>/<Class>.h public headers, one <Class>.cpp per
# class and a private/ folder; its CMakeLists.txt is one call:
#     velmo_module(COMN DEPS win32 rwtools LCMN)
# naming only libraries of its own area and of lower layers (VelmoLayers.cmake:
# the configure stops on a link upwards or a cycle).
# A platform stand-in folder looks the same and calls velmo_platform_library.
# A test folder calls velmo_test(COMN DEPS COMN) and gets one executable with
# every *Test.cpp of the folder, registered test by test with CTest.

# Adds every sub-folder that has a CMakeLists.txt, so a new module or area
# needs no edit of its parent.
function(velmo_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(_velmo_static_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c"
       "${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp")
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  _velmo_header_check(${name})
endfunction()

# Every public header compiles alone: the object library <name>_headers has
# one generated source per public header of the folder (<dir>/<Header>.h,
# not private/) that includes that header and nothing else, compiled with
# the library's usage requirements for diagnostics only
# (cmake/velmo-syntax-only), in every build (VELMO_HEADER_CHECK); the target
# velmo_header_check builds only them.
function(_velmo_header_check name)
  if(NOT VELMO_HEADER_CHECK)
    return()
  endif()
  file(GLOB headers RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/*.h")
  list(FILTER headers EXCLUDE REGEX "^private/")
  if(NOT headers)
    return()
  endif()
  set(sources)
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" stem)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/headers/${stem}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${header}\"\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${name}_headers OBJECT ${sources})
  target_link_libraries(${name}_headers PRIVATE ${name})
  set_target_properties(${name}_headers PROPERTIES CXX_COMPILER_LAUNCHER "${VELMO_CMAKE_DIR}/velmo-syntax-only"
                                                   VELMO_HEADER_CHECK ON)
  # One target builds them all (cmake --build build --target velmo_header_check).
  if(NOT TARGET velmo_header_check)
    add_custom_target(velmo_header_check)
  endif()
  add_dependencies(velmo_header_check ${name}_headers)
endfunction()

function(velmo_module name)
  _velmo_static_library(${name} ${ARGN})
endfunction()

function(velmo_platform_library name)
  _velmo_static_library(${name} ${ARGN})
endfunction()

# velmo_test(NAME DEPS libs... [SOURCES extra...] [SLOW] [SLOW_TESTS patterns...])
# Every test runs with its own product root below the build tree, so that
# logs, registry and catalogue files of tests never touch a real installation.
# Every test carries the CTest label "quick" or "slow" (scripts/test.sh
# --quick runs the quick ones only): slow are those that take more than a
# few seconds or start servers. SLOW labels every test of the folder slow;
# SLOW_TESTS names the slow ones in GoogleTest's filter form (Suite.Test,
# Suite.*, */Param.Test/*).
function(velmo_test name)
  cmake_parse_arguments(ARG "SLOW" "" "DEPS;SOURCES;SLOW_TESTS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  set(exe ${name}_tests)
  add_executable(${exe} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} testsupport GTest::gtest_main GTest::gmock)
  # Test files are compiled for debugging, not speed (-Og, after the build
  # type's -O2): a third less compile time on the heavy ones, and the code
  # under test keeps its own optimisation.
  target_compile_options(${exe} PRIVATE -Og)
  if(ARG_SLOW)
    _velmo_discover_tests(${name} slow "")
  elseif(ARG_SLOW_TESTS)
    list(JOIN ARG_SLOW_TESTS ":" slow)
    _velmo_discover_tests(${name} slow "${slow}")
    _velmo_discover_tests(${name} quick "-${slow}")
  else()
    _velmo_discover_tests(${name} quick "")
  endif()
endfunction()

# Registers the tests of NAME_tests (those the filter lets through) with
# CTest under the label. Tests keep GoogleTest's own names: a
# parameterised suite names its instances with a name generator
# (".../SQLite"), and no "# GetParam() =" text of the printed value is added
# to the name.
function(_velmo_discover_tests name label filter)
  set(filter_arguments)
  if(filter)
    set(filter_arguments TEST_FILTER "${filter}")
  endif()
  # A sanitized test program on a loaded machine takes longer than the
  # default 5 s to list its tests.
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    ${filter_arguments}
    PROPERTIES ENVIRONMENT "VELMO_ROOT=${CMAKE_BINARY_DIR}/testroot/${name}" LABELS ${label}
    TEST_PREFIX "${name}.")
endfunction()

# velmo_version_record(TARGET [PRODUCT_NAME ..] [PRODUCT_VERSION ..]
#     [FILE_VERSION ..] [COMPANY_NAME ..] [LEGAL_COPYRIGHT ..]
#     [FILE_DESCRIPTION ..] [COMMENTS ..] [OMIT names...])
# Embeds the executable's version record (the stand-in of a version
# resource) as the ELF section ".velmo.version" after each link, with the
# link time as "LinkTimeStamp" (SOURCE_DATE_EPOCH, when set, makes it
# reproducible). OMIT leaves the named values out. The version library
# stand-in (platform/version) reads the record.
function(velmo_version_record target)
  cmake_parse_arguments(ARG "" "PRODUCT_NAME;PRODUCT_VERSION;FILE_VERSION;COMPANY_NAME;LEGAL_COPYRIGHT;FILE_DESCRIPTION;COMMENTS" "OMIT" ${ARGN})
  set(defaults PRODUCT_NAME "Velmo" PRODUCT_VERSION "1.0.0.0" FILE_VERSION "1.0.0.0" COMPANY_NAME "Vesk"
               LEGAL_COPYRIGHT "Copyright Vesk" FILE_DESCRIPTION "${target}" COMMENTS "${target}")
  set(names ProductName ProductVersion FileVersion CompanyName LegalCopyright FileDescription Comments)
  set(content "Translation=0409 04b0\nInternalName=${target}\n")
  foreach(index RANGE 0 6)
    math(EXPR keyIndex "${index} * 2")
    math(EXPR valueIndex "${index} * 2 + 1")
    list(GET defaults ${keyIndex} key)
    list(GET defaults ${valueIndex} value)
    list(GET names ${index} name)
    if(DEFINED ARG_${key})
      set(value "${ARG_${key}}")
    endif()
    if(NOT name IN_LIST ARG_OMIT)
      string(APPEND content "${name}=${value}\n")
    endif()
  endforeach()
  set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}.version-record")
  file(CONFIGURE OUTPUT "${record}" CONTENT "${content}" ESCAPE_QUOTES)
  # A changed record relinks, so that the executable carries it.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${record}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DRECORD=${record} -DTARGET_FILE_NAME=$<TARGET_FILE_NAME:${target}>
            -DEXECUTABLE=$<TARGET_FILE:${target}> -DOBJCOPY=${CMAKE_OBJCOPY}
            -P "${VELMO_CMAKE_DIR}/VelmoVersionRecord.cmake"
    VERBATIM)
endfunction()

# velmo_program(NAME DEPS libs... [SOURCES extra...] [FILE_DESCRIPTION text] [COMMENTS text])
# One of the system's programs: every .cpp of the folder (its main.cpp)
# built into the executable NAME with the libraries, with its version record.
function(velmo_program name)
  cmake_parse_arguments(ARG "" "FILE_DESCRIPTION;COMMENTS" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set(record FILE_DESCRIPTION "${name}" COMMENTS "${name}")
  if(ARG_FILE_DESCRIPTION)
    set(record FILE_DESCRIPTION "${ARG_FILE_DESCRIPTION}" COMMENTS "${ARG_FILE_DESCRIPTION}")
  endif()
  if(ARG_COMMENTS)
    list(POP_BACK record)
    list(APPEND record "${ARG_COMMENTS}")
  endif()
  velmo_version_record(${name} ${record})
endfunction()

# velmo_benchmark(NAME DEPS libs... [SOURCES extra...])
# A benchmark of bench/NAME: every .cpp of the folder built into bench-NAME
# below build/bench/, only on demand (scripts/bench.sh NAME), never by the
# normal build or CTest.
function(velmo_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(bench-${name} EXCLUDE_FROM_ALL ${srcs} ${ARG_SOURCES})
  target_link_libraries(bench-${name} PRIVATE ${ARG_DEPS})
  set_target_properties(bench-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
set(VELMO_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
