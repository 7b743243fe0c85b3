cmake_minimum_required(VERSION 3.25)
# Each case: a graph of libraries with their areas and links, and the
# problems the check must find (joined by " | "; empty for none).
include("${VELMO_CMAKE_DIR}/VelmoLayers.cmake")

function(expect_problems name expected)
  velmo_layer_problems(problems ${ARGN})
  list(JOIN problems " | " found)
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${name}:\n  found    '${found}'\n  expected '${expected}'")
  endif()
endfunction()

expect_problems("links downwards and inside an area" ""
  AREAS win32=platform registry=platform remoteidl=idl COMN=foundation LCMN=foundation XTRM=jobticket CORB=frame
  EDGES registry>win32 COMN>LCMN COMN>win32 LCMN>win32 XTRM>COMN CORB>remoteidl CORB>COMN)

expect_problems("a foundation library links the frame"
  "LCMN (foundation) links XGEN (frame), a higher layer"
  AREAS LCMN=foundation XGEN=frame
  EDGES LCMN>XGEN)

expect_problems("a stand-in links a module"
  "win32 (platform) links COMN (foundation), a higher layer"
  AREAS win32=platform COMN=foundation
  EDGES win32>COMN)

expect_problems("generated code links the foundation"
  "remoteidl (idl) links COMN (foundation), a higher layer"
  AREAS remoteidl=idl COMN=foundation
  EDGES remoteidl>COMN)

expect_problems("the two programs' areas share a layer"
  "CELL (cellarer) links PURG (gleaner), another area of its layer"
  AREAS CELL=cellarer PURG=gleaner COMN=foundation
  EDGES CELL>PURG CELL>COMN PURG>COMN)

expect_problems("two modules of one area link each other"
  "the links COMN -> STRG -> COMN form a cycle"
  AREAS COMN=foundation STRG=foundation win32=platform
  EDGES COMN>STRG STRG>COMN STRG>win32)

expect_problems("two stand-ins link each other"
  "the links registry -> win32 -> registry form a cycle"
  AREAS registry=platform win32=platform
  EDGES registry>win32 win32>registry)

expect_problems("a chain that leads into a cycle"
  "the links B -> C -> D -> B form a cycle"
  AREAS A=foundation B=foundation C=foundation D=foundation E=foundation
  EDGES A>B B>C C>D D>B C>E)

expect_problems("a library of an area no layer holds"
  "TOOL is in the area scratch, which no layer holds"
  AREAS TOOL=scratch COMN=foundation
  EDGES TOOL>COMN)

expect_problems("an upward link and a cycle at once"
  "COMN (foundation) links XTRM (jobticket), a higher layer | the links COMN -> XTRM -> COMN form a cycle"
  AREAS COMN=foundation XTRM=jobticket
  EDGES XTRM>COMN COMN>XTRM)
