cmake_minimum_required(VERSION 3.25)
# Configures a small project whose foundation library includes a header of
# the frame, then one whose frame library or whose frame library's tests
# include the foundation library's private header: each configure must
# stop, naming the file and the include. The project without them, its
# foundation library's tests including its own private header, configures.
set(root "${WORK_DIR}/planted")
file(REMOVE_RECURSE "${root}")
file(WRITE "${root}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(planted LANGUAGES NONE)
include(\"${VELMO_CMAKE_DIR}/VelmoLayers.cmake\")
add_subdirectory(platform)
add_subdirectory(src)
velmo_check_layers()
")
file(WRITE "${root}/platform/CMakeLists.txt" "")
file(WRITE "${root}/src/CMakeLists.txt" "add_subdirectory(foundation/LOWR)\nadd_subdirectory(frame/HIGH)\n")
file(WRITE "${root}/src/foundation/LOWR/CMakeLists.txt" "add_library(LOWR INTERFACE)\n")
file(WRITE "${root}/src/foundation/LOWR/LOWR/LOWR_Low.h" "#pragma once\n#include \"LOWR/LOWR_Base.h\"\n")
file(WRITE "${root}/src/foundation/LOWR/LOWR/LOWR_Base.h" "#pragma once\n")
file(WRITE "${root}/src/frame/HIGH/CMakeLists.txt" "add_library(HIGH INTERFACE)\ntarget_link_libraries(HIGH INTERFACE LOWR)\n")
file(WRITE "${root}/src/frame/HIGH/HIGH/HIGH_High.h" "#pragma once\n#include \"LOWR/LOWR_Low.h\"\n")

function(configure result output)
  file(REMOVE_RECURSE "${root}/build")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build" RESULT_VARIABLE code
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

file(WRITE "${root}/src/foundation/LOWR/private/iLOWR_Hidden.h" "#pragma once\n")
file(WRITE "${root}/tests/foundation/LOWR/LOWR_LowTest.cpp" "#include \"private/iLOWR_Hidden.h\"\n")

configure(code output)
if(NOT code EQUAL 0)
  message(SEND_ERROR "the sound project does not configure:\n${output}")
endif()

# expect_refused(<file> <line> <expected problem>): the configure with the
# line added to the file stops with the problem; the file is as before
# afterwards.
function(expect_refused path line expected)
  set(file "${root}/${path}")
  set(before "")
  if(EXISTS "${file}")
    file(READ "${file}" before)
  endif()
  file(WRITE "${file}" "${before}${line}\n")
  configure(code output)
  file(WRITE "${file}" "${before}")
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(code EQUAL 0)
    message(SEND_ERROR "${path} with '${line}' configured:\n${output}")
  endif()
  foreach(part "Library layers:" "${expected}")
    string(FIND "${flat}" "${part}" at)
    if(at LESS 0)
      message(SEND_ERROR "the configure message lacks '${part}':\n${output}")
    endif()
  endforeach()
endfunction()

expect_refused(src/foundation/LOWR/LOWR/LOWR_Low.h "#include \"HIGH/HIGH_High.h\""
  "src/foundation/LOWR/LOWR/LOWR_Low.h (LOWR, foundation) includes \"HIGH/HIGH_High.h\" of HIGH (frame), a higher layer")
expect_refused(src/frame/HIGH/HIGH/HIGH_High.h "#include \"private/iLOWR_Hidden.h\""
  "src/frame/HIGH/HIGH/HIGH_High.h (HIGH) includes \"private/iLOWR_Hidden.h\", a private header of LOWR")
expect_refused(tests/frame/HIGH/HIGH_HighTest.cpp "#include \"private/iLOWR_Hidden.h\""
  "tests/frame/HIGH/HIGH_HighTest.cpp (tests of HIGH) includes \"private/iLOWR_Hidden.h\", a private header of LOWR")
