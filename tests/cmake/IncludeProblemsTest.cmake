cmake_minimum_required(VERSION 3.25)
# Each case: a tree of library folders with the include lines of their
# files, the libraries' areas and links, and the problems the include check
# must find (joined by " | "; empty for none).
include("${VELMO_CMAKE_DIR}/VelmoLayers.cmake")

# plant_tree(<root> <path>=<line>[,<line>...]...): one file per argument.
function(plant_tree root)
  file(REMOVE_RECURSE "${root}")
  foreach(spec IN LISTS ARGN)
    string(FIND "${spec}" "=" at)
    string(SUBSTRING "${spec}" 0 ${at} path)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${spec}" ${at} -1 lines)
    string(REPLACE "," "\n" lines "${lines}")
    file(WRITE "${root}/${path}" "${lines}\n")
  endforeach()
endfunction()

set(root "${CMAKE_CURRENT_BINARY_DIR}/include-problems")
set(libraries LOWR=foundation=src/foundation/LOWR MIDL=foundation=src/foundation/MIDL HIGH=frame=src/frame/HIGH
              CELL=cellarer=src/cellarer/CELL PURG=gleaner=src/gleaner/PURG)
# Every library has a public header of its own; LOWR and HIGH have a
# private one.
set(headers src/foundation/LOWR/LOWR/LOWR_Low.h=int low()
            src/foundation/LOWR/private/iLOWR_Hidden.h=int lowHidden()
            src/foundation/MIDL/MIDL/MIDL_Mid.h=int mid()
            src/frame/HIGH/HIGH/HIGH_High.h=int high()
            src/frame/HIGH/private/iHIGH_Hidden.h=int hidden()
            src/cellarer/CELL/CELL/CELL_Cell.h=int cell()
            src/gleaner/PURG/PURG/PURG_Purge.h=int purge())

function(expect_includes name expected)
  cmake_parse_arguments(ARG "" "" "FILES;LINKS" ${ARGN})
  plant_tree("${root}" ${headers} ${ARG_FILES})
  velmo_include_problems(problems ROOT "${root}" LIBRARIES ${libraries} LINKS ${ARG_LINKS} TESTS tests
                         OTHERS tools bench)
  list(JOIN problems " | " found)
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${name}:\n  found    '${found}'\n  expected '${expected}'")
  endif()
endfunction()

expect_includes("downward, same-area, system, unknown and own private includes" ""
  FILES "src/frame/HIGH/HIGH_High.cpp=#include \"HIGH/HIGH_High.h\",#include \"private/iHIGH_Hidden.h\",#include <sys/stat.h>"
        "src/frame/HIGH/private/iHIGH_Hidden.cpp=  #  include <LOWR/LOWR_Low.h>,#include \"generated/none.hh\""
        "src/foundation/MIDL/MIDL_Mid.cpp=#include \"LOWR/LOWR_Low.h\""
        "src/cellarer/CELL/CELL_Cell.cpp=#include \"HIGH/HIGH_High.h\",#include \"MIDL/MIDL_Mid.h\"")

expect_includes("a source includes a header of a higher layer"
  "src/foundation/LOWR/LOWR_Low.cpp (LOWR, foundation) includes \"HIGH/HIGH_High.h\" of HIGH (frame), a higher layer"
  FILES "src/foundation/LOWR/LOWR_Low.cpp=#include \"LOWR/LOWR_Low.h\",#include \"HIGH/HIGH_High.h\"")

expect_includes("a public header includes one of a higher layer, twice"
  "src/foundation/LOWR/LOWR/LOWR_Extra.h (LOWR, foundation) includes \"HIGH/HIGH_High.h\" of HIGH (frame), a higher layer | src/foundation/LOWR/private/iLOWR_More.h (LOWR, foundation) includes \"HIGH/HIGH_High.h\" of HIGH (frame), a higher layer"
  FILES "src/foundation/LOWR/LOWR/LOWR_Extra.h=#pragma once,#include \"HIGH/HIGH_High.h\""
        "src/foundation/LOWR/private/iLOWR_More.h=#include \"HIGH/HIGH_High.h\"")

expect_includes("the two programs' areas include each other's headers"
  "src/cellarer/CELL/CELL_Cell.cpp (CELL, cellarer) includes \"PURG/PURG_Purge.h\" of PURG (gleaner), another area of its layer"
  FILES "src/cellarer/CELL/CELL_Cell.cpp=#include \"PURG/PURG_Purge.h\"")

expect_includes("two libraries of one area include each other"
  "the includes LOWR -> MIDL -> LOWR form a cycle (src/foundation/LOWR/LOWR_Low.cpp includes \"MIDL/MIDL_Mid.h\", src/foundation/MIDL/MIDL/MIDL_Mid2.h includes \"LOWR/LOWR_Low.h\")"
  FILES "src/foundation/LOWR/LOWR_Low.cpp=#include \"MIDL/MIDL_Mid.h\""
        "src/foundation/MIDL/MIDL/MIDL_Mid2.h=#include \"LOWR/LOWR_Low.h\"")

expect_includes("a library includes one that links it"
  "the includes LOWR -> MIDL -> LOWR form a cycle (src/foundation/LOWR/LOWR_Low.cpp includes \"MIDL/MIDL_Mid.h\", MIDL links LOWR)"
  FILES "src/foundation/LOWR/LOWR_Low.cpp=#include \"MIDL/MIDL_Mid.h\""
  LINKS MIDL>LOWR)

expect_includes("libraries, their tests and a stand-in's tests include their own private headers" ""
  FILES "src/foundation/LOWR/private/iLOWR_Hidden.cpp=#include \"private/iLOWR_Hidden.h\""
        "tests/foundation/LOWR/LOWR_LowTest.cpp=#include \"private/iLOWR_Hidden.h\",#include \"HIGH/HIGH_High.h\""
        "tests/foundation/LOWR/probes/LOWR_Probe.cpp=#include \"private/iLOWR_Hidden.h\""
        "tests/frame/HIGH/HIGH_HighTest.cpp=#include \"private/iHIGH_Hidden.h\",#include <private/none.h>"
        "tools/velmo-low/Low.cpp=#include \"private/notours.h\"")

expect_includes("a library includes another library's private header, lower or higher"
  "src/frame/HIGH/HIGH_High.cpp (HIGH) includes \"private/iLOWR_Hidden.h\", a private header of LOWR | src/cellarer/CELL/CELL/CELL_Cell2.h (CELL) includes \"../../../frame/HIGH/private/iHIGH_Hidden.h\", a private header of HIGH"
  FILES "src/frame/HIGH/HIGH_High.cpp=#include \"HIGH/HIGH_High.h\",#include \"private/iLOWR_Hidden.h\""
        "src/cellarer/CELL/CELL/CELL_Cell2.h=#include \"../../../frame/HIGH/private/iHIGH_Hidden.h\"")

expect_includes("tests of one library include another library's private header"
  "tests/frame/HIGH/probes/HIGH_Probe.cpp (tests of HIGH) includes \"private/iLOWR_Hidden.h\", a private header of LOWR | tests/cellarer/CELL/CellTest.h (tests of CELL) includes \"private/iHIGH_Hidden.h\", a private header of HIGH"
  FILES "tests/frame/HIGH/probes/HIGH_Probe.cpp=#include \"private/iHIGH_Hidden.h\",#include \"private/iLOWR_Hidden.h\""
        "tests/cellarer/CELL/CellTest.h=#include \"private/iHIGH_Hidden.h\"")

expect_includes("shared test support, a tool and a benchmark include private headers"
  "tests/support/Support.cpp includes \"private/iLOWR_Hidden.h\", a private header of LOWR | tools/velmo-high/High.cpp includes \"private/iHIGH_Hidden.h\", a private header of HIGH | bench/low/LowBench.cpp includes \"private/iLOWR_Hidden.h\", a private header of LOWR"
  FILES "tests/support/Support.cpp=#include \"private/iLOWR_Hidden.h\""
        "tools/velmo-high/High.cpp=  #  include <private/iHIGH_Hidden.h>"
        "bench/low/LowBench.cpp=#include \"private/iLOWR_Hidden.h\"")
