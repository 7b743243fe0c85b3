include_guard(GLOBAL)
# velmo_omniidl(<sources-var> IDL_DIR <dir> OUTPUT_DIR <dir>
#               [INCLUDE_DIRS <dir>...] [DEPENDS <file>...])
# Runs omniORB's IDL compiler (the C++ back end with Any support, quoted
# includes) on every *.idl of IDL_DIR, one file per IDL module, into
# OUTPUT_DIR, and sets <sources-var> to the generated sources to build.
# An IDL file may include any other of the folder or of INCLUDE_DIRS: a
# change of any of them (or of DEPENDS) generates everything again.
function(velmo_omniidl out)
  cmake_parse_arguments(ARG "" "IDL_DIR;OUTPUT_DIR" "INCLUDE_DIRS;DEPENDS" ${ARGN})
  if(NOT OMNIIDL)
    find_package(PkgConfig REQUIRED)
    pkg_get_variable(OMNIIDL omniORB4 omniidl)
    if(NOT OMNIIDL)
      find_program(OMNIIDL omniidl REQUIRED)
    endif()
  endif()
  file(MAKE_DIRECTORY "${ARG_OUTPUT_DIR}")
  file(GLOB idl_files CONFIGURE_DEPENDS "${ARG_IDL_DIR}/*.idl")
  list(SORT idl_files)
  set(includes -I "${ARG_IDL_DIR}")
  set(depends ${idl_files} ${ARG_DEPENDS})
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    list(APPEND includes -I "${dir}")
    file(GLOB included CONFIGURE_DEPENDS "${dir}/*.idl")
    list(APPEND depends ${included})
  endforeach()

  set(sources)
  foreach(idl IN LISTS idl_files)
    get_filename_component(module "${idl}" NAME_WE)
    set(outputs "${ARG_OUTPUT_DIR}/${module}.hh" "${ARG_OUTPUT_DIR}/${module}SK.cc"
                "${ARG_OUTPUT_DIR}/${module}DynSK.cc")
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND "${OMNIIDL}" -bcxx -Wba -Wbuse-quotes ${includes} -C "${ARG_OUTPUT_DIR}" "${idl}"
      DEPENDS ${depends}
      COMMENT "omniidl ${module}.idl"
      VERBATIM)
    list(APPEND sources "${ARG_OUTPUT_DIR}/${module}SK.cc" "${ARG_OUTPUT_DIR}/${module}DynSK.cc")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
