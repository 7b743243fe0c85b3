# The library layers (docs/design.md, "Library layers") and the check that
# every configure runs over them.
#
# A library's area is the folder below src/ it lives in (src/foundation/COMN
# is in the area foundation); every stand-in below platform/ is in the area
# platform; a library may name another area with the target property
# VELMO_AREA (the generated CORBA code is in the area idl). The layers list
# the areas from the lowest up; areas joined by a comma share a layer.
#
# A library links only libraries of its own area and of lower layers (areas
# of one layer never link each other), and no links form a cycle, inside an
# area neither. The same holds for what the files of a library include: an
# include of another library's public header ("SEQM/SEQM_TapeIO.h") counts
# as a link to it.
set(VELMO_LAYERS platform idl foundation jobticket frame remote filelocation catalogue elements media tape
                 "cellarer,gleaner")

# _velmo_split(<text> <separator> <out-var>...): sets each variable to the
# next field of the text split at the separator ("COMN>LCMN" at ">").
function(_velmo_split text separator)
  string(REPLACE "${separator}" ";" fields "${text}")
  set(index 0)
  foreach(out IN LISTS ARGN)
    list(GET fields ${index} field)
    set(${out} "${field}" PARENT_SCOPE)
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# The position of an area's layer in VELMO_LAYERS, or -1.
function(_velmo_layer_rank area out)
  set(rank 0)
  foreach(layer IN LISTS VELMO_LAYERS)
    string(REPLACE "," ";" areas "${layer}")
    if(area IN_LIST areas)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

function(_velmo_layers_text out)
  string(REPLACE ";" " < " text "${VELMO_LAYERS}")
  string(REPLACE "," " and " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets <out-var> to what is wrong with a dependency of the first area on
# the second: "a higher layer", "another area of its layer", or nothing
# (allowed, or an area no layer holds, which is reported on its own).
function(_velmo_step_problem from to out)
  set(problem)
  _velmo_layer_rank("${from}" from_rank)
  _velmo_layer_rank("${to}" to_rank)
  if(NOT from STREQUAL to AND from_rank GREATER_EQUAL 0 AND to_rank GREATER_EQUAL 0)
    if(to_rank GREATER from_rank)
      set(problem "a higher layer")
    elseif(to_rank EQUAL from_rank)
      set(problem "another area of its layer")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# _velmo_find_cycle(<out-var> NODES <node>... EDGES <from>><to>...)
# Sets <out-var> to one cycle of the graph as a list of nodes whose first
# and last are the same one, or to nothing when the graph has none.
function(_velmo_find_cycle out)
  cmake_parse_arguments(ARG "" "" "NODES;EDGES" ${ARGN})
  foreach(node IN LISTS ARG_NODES)
    set(links_${node})
  endforeach()
  foreach(edge IN LISTS ARG_EDGES)
    _velmo_split("${edge}" ">" from to)
    list(APPEND links_${from} ${to})
  endforeach()
  # Peel off the nodes whose links all lead to peeled ones; whatever stays
  # lies on a cycle or leads to one.
  set(remaining ${ARG_NODES})
  while(remaining)
    set(kept)
    foreach(node IN LISTS remaining)
      foreach(to IN LISTS links_${node})
        if(to IN_LIST remaining)
          list(APPEND kept ${node})
          break()
        endif()
      endforeach()
    endforeach()
    list(LENGTH remaining before)
    list(LENGTH kept after)
    set(remaining ${kept})
    if(after EQUAL before)
      break()
    endif()
  endwhile()
  set(cycle)
  if(remaining)
    # Every node left links another one left: walk until one repeats.
    list(GET remaining 0 node)
    set(path ${node})
    while(TRUE)
      foreach(link IN LISTS links_${node})
        if(link IN_LIST remaining)
          set(to ${link})
          break()
        endif()
      endforeach()
      list(FIND path ${to} start)
      if(start GREATER_EQUAL 0)
        list(SUBLIST path ${start} -1 cycle)
        list(APPEND cycle ${to})
        break()
      endif()
      list(APPEND path ${to})
      set(node ${to})
    endwhile()
  endif()
  set(${out} "${cycle}" PARENT_SCOPE)
endfunction()

# velmo_layer_problems(<out-var> AREAS <library>=<area>... EDGES <library>><linked>...)
# Sets <out-var> to one line per problem of the graph: a library of an area
# that no layer holds, a link to a higher layer or a neighbouring area of
# the same layer, and one cycle when the links form any. Pure list work, so
# that a script (tests/cmake) can run it on graphs of its own.
function(velmo_layer_problems out)
  cmake_parse_arguments(ARG "" "" "AREAS;EDGES" ${ARGN})
  set(problems)
  set(nodes)
  foreach(pair IN LISTS ARG_AREAS)
    _velmo_split("${pair}" "=" node area)
    _velmo_layer_rank("${area}" rank)
    if(rank LESS 0)
      list(APPEND problems "${node} is in the area ${area}, which no layer holds")
    endif()
    set(area_${node} "${area}")
    list(APPEND nodes ${node})
  endforeach()

  foreach(edge IN LISTS ARG_EDGES)
    _velmo_split("${edge}" ">" from to)
    _velmo_step_problem("${area_${from}}" "${area_${to}}" problem)
    if(problem)
      list(APPEND problems "${from} (${area_${from}}) links ${to} (${area_${to}}), ${problem}")
    endif()
  endforeach()

  _velmo_find_cycle(cycle NODES ${nodes} EDGES ${ARG_EDGES})
  if(cycle)
    string(REPLACE ";" " -> " text "${cycle}")
    list(APPEND problems "the links ${text} form a cycle")
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# The files of a folder that the include check reads: one walk, the names
# filtered after it (a pattern for each kind walked the folder once each).
function(_velmo_code_files folder out)
  file(GLOB_RECURSE files ${ARGN} "${folder}/*")
  list(FILTER files INCLUDE REGEX "\\.(h|hh|cpp|c|def|inc)$")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Sets <out-var> to the files below the folder less those below the inner
# folders given (of other libraries, relative to ROOT).
function(_velmo_own_files root folder out)
  _velmo_code_files("${root}/${folder}" files)
  set(inners ${ARGN})
  list(FILTER inners INCLUDE REGEX "^${folder}/")
  foreach(inner IN LISTS inners)
    list(FILTER files EXCLUDE REGEX "^${root}/${inner}/")
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The include paths of the file's #include lines that name a folder.
function(_velmo_included_paths source out)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^\">]+/")
  # A line with a semicolon comes as two items: keep the include's.
  list(FILTER lines INCLUDE REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^\">]+[\">]")
  list(TRANSFORM lines REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]+)[\">].*$" "\\1")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sets <out-var> to the library whose private header the include names
# ("private/iSEQM_Log.h", or a path that ends in one) when that is not the
# file's own library (none for a file of no library), or to nothing.
# Reads the map private_<path below the library's folder> of the caller.
function(_velmo_foreign_private included own out)
  set(owner)
  set(owners)
  if(included MATCHES "(^|/)(private/.+)$")
    set(owners "${private_${CMAKE_MATCH_2}}")
  endif()
  if(owners AND NOT own IN_LIST owners)
    list(GET owners 0 owner)
  endif()
  set(${out} "${owner}" PARENT_SCOPE)
endfunction()

# Sets <out-var> to a line for each include of another library's private
# header in the files (relative to ROOT) of an executable: the tests of the
# library given, or (empty) of none. Reads ROOT and the private_ map of the
# caller.
function(_velmo_private_problems files tested out)
  set(problems)
  set(whose)
  if(tested)
    set(whose " (tests of ${tested})")
  endif()
  foreach(source IN LISTS files)
    # Most files name no private folder at all: a plain search finds them
    # at a quarter of the cost of reading their lines.
    file(READ "${ARG_ROOT}/${source}" text)
    string(FIND "${text}" "private/" at)
    if(at LESS 0)
      continue()
    endif()
    _velmo_included_paths("${ARG_ROOT}/${source}" paths)
    list(FILTER paths INCLUDE REGEX "(^|/)private/")
    foreach(included IN LISTS paths)
      _velmo_foreign_private("${included}" "${tested}" owner)
      if(owner)
        list(APPEND problems "${source}${whose} includes \"${included}\", a private header of ${owner}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# velmo_include_problems(<out-var> ROOT <dir> LIBRARIES <library>=<area>=<folder>...
#                        [LINKS <library>><linked>...] [TESTS <folder>] [OTHERS <folder>...])
# Reads the #include lines of every source and header below each library's
# folder (relative to ROOT). An include names a library when the path it
# gives ("SEQM/SEQM_TapeIO.h") is a public header of that library: a file
# in a sub-folder of the library's folder other than private/. A file
# belongs to the innermost library folder that holds it; of libraries that
# share a folder only the first is read (a shared object built beside a
# stand-in, whose links are checked all the same). Sets
# <out-var> to one line per include of a higher layer or of another area of
# the same layer, naming the file and the include, and one cycle when the
# includes, with the links given, form any.
# A library's private headers (the files of its private/ folder) are its
# own: a file that includes another library's is a problem too, in the
# libraries' folders and in the folders of executables read besides. Below
# TESTS a folder that mirrors a library's (tests/foundation/COMN for
# src/foundation/COMN, tests/platform/win32 for platform/win32) holds that
# library's tests, which may include its private headers; the other files
# there and those below OTHERS (tools, benchmarks, fuzz targets) include
# none.
function(velmo_include_problems out)
  cmake_parse_arguments(ARG "" "ROOT;TESTS" "LIBRARIES;LINKS;OTHERS" ${ARGN})
  set(problems)
  set(nodes)
  set(folders)
  foreach(entry IN LISTS ARG_LIBRARIES)
    _velmo_split("${entry}" "=" library area folder)
    if(folder IN_LIST folders)
      continue()
    endif()
    set(area_${library} "${area}")
    set(folder_${library} "${folder}")
    list(APPEND nodes ${library})
    list(APPEND folders "${folder}")
  endforeach()

  # A file is its folder's library's, or that of the innermost folder of a
  # library below it.
  foreach(library IN LISTS nodes)
    set(folder "${ARG_ROOT}/${folder_${library}}")
    _velmo_own_files("${ARG_ROOT}" "${folder_${library}}" sources_${library} ${folders})
    foreach(source IN LISTS sources_${library})
      file(RELATIVE_PATH header "${folder}" "${source}")
      if(header MATCHES "^private/")
        list(APPEND "private_${header}" ${library})
      elseif(header MATCHES "^[^/]+/[^/]+$")
        set("owner_${header}" ${library})
      endif()
    endforeach()
  endforeach()

  set(edges)
  foreach(library IN LISTS nodes)
    foreach(source IN LISTS sources_${library})
      _velmo_included_paths("${source}" paths)
      foreach(included IN LISTS paths)
        if(included MATCHES "(^|/)private/")
          _velmo_foreign_private("${included}" ${library} owner)
          if(owner)
            file(RELATIVE_PATH where "${ARG_ROOT}" "${source}")
            list(APPEND problems "${where} (${library}) includes \"${included}\", a private header of ${owner}")
          endif()
          continue()
        endif()
        set(to "${owner_${included}}")
        if(NOT to OR to STREQUAL library)
          continue()
        endif()
        file(RELATIVE_PATH where "${ARG_ROOT}" "${source}")
        if(NOT DEFINED via_${library}_${to})
          list(APPEND edges "${library}>${to}")
          set(via_${library}_${to} "${where} includes \"${included}\"")
          _velmo_step_problem("${area_${library}}" "${area_${to}}" problem_${library}_${to})
        endif()
        set(problem "${problem_${library}_${to}}")
        if(problem)
          string(CONCAT text "${where} (${library}, ${area_${library}}) includes \"${included}\" of ${to} "
                 "(${area_${to}}), ${problem}")
          list(APPEND problems "${text}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # The executables' files: those of a library's test folder are its tests
  # (an inner folder's first: it sorts before the folders that hold it),
  # the rest are of no library.
  set(outside)
  foreach(other IN LISTS ARG_TESTS ARG_OTHERS)
    _velmo_code_files("${ARG_ROOT}/${other}" files RELATIVE "${ARG_ROOT}")
    list(APPEND outside ${files})
  endforeach()
  if(ARG_TESTS)
    set(test_folders)
    foreach(library IN LISTS nodes)
      string(REGEX REPLACE "^src/" "" mirrored "${folder_${library}}")
      set(tested_${ARG_TESTS}/${mirrored} ${library})
      list(APPEND test_folders "${ARG_TESTS}/${mirrored}")
    endforeach()
    list(SORT test_folders ORDER DESCENDING)
    foreach(folder IN LISTS test_folders)
      set(files ${outside})
      list(FILTER files INCLUDE REGEX "^${folder}/")
      list(FILTER outside EXCLUDE REGEX "^${folder}/")
      _velmo_private_problems("${files}" "${tested_${folder}}" found)
      list(APPEND problems ${found})
    endforeach()
  endif()
  _velmo_private_problems("${outside}" "" found)
  list(APPEND problems ${found})

  _velmo_find_cycle(cycle NODES ${nodes} EDGES ${edges} ${ARG_LINKS})
  if(cycle)
    string(REPLACE ";" " -> " text "${cycle}")
    set(steps)
    list(GET cycle 0 from)
    list(SUBLIST cycle 1 -1 rest)
    foreach(to IN LISTS rest)
      if(DEFINED via_${from}_${to})
        list(APPEND steps "${via_${from}_${to}}")
      else()
        list(APPEND steps "${from} links ${to}")
      endif()
      set(from ${to})
    endforeach()
    list(JOIN steps ", " via)
    list(APPEND problems "the includes ${text} form a cycle (${via})")
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

function(_velmo_directory_targets directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _velmo_directory_targets("${child}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The library a link item names: "$<LINK_ONLY:COMN>" and the like name COMN.
function(_velmo_link_item item out)
  string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" item "${item}")
  string(REGEX REPLACE "^.*," "" item "${item}")
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# Checks the libraries below platform/ and src/, their links and the
# includes of their files; a problem stops the configure.
function(velmo_check_layers)
  set(libraries)
  foreach(top platform src)
    _velmo_directory_targets("${PROJECT_SOURCE_DIR}/${top}" targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(header_check ${target} VELMO_HEADER_CHECK)
      if(type MATCHES "_LIBRARY$" AND NOT header_check)
        list(APPEND libraries ${target})
      endif()
    endforeach()
  endforeach()

  set(areas)
  set(folders)
  set(edges)
  foreach(library IN LISTS libraries)
    get_target_property(directory ${library} SOURCE_DIR)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${directory}")
    get_target_property(area ${library} VELMO_AREA)
    if(NOT area)
      if(relative MATCHES "^platform(/|$)")
        set(area platform)
      elseif(relative MATCHES "^src/([^/]+)")
        set(area "${CMAKE_MATCH_1}")
      endif()
    endif()
    list(APPEND areas "${library}=${area}")
    list(APPEND folders "${library}=${area}=${relative}")
    set(linked)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(items ${library} ${property})
      if(items)
        list(APPEND linked ${items})
      endif()
    endforeach()
    foreach(item IN LISTS linked)
      _velmo_link_item("${item}" item)
      if(item IN_LIST libraries AND NOT "${library}>${item}" IN_LIST edges)
        list(APPEND edges "${library}>${item}")
      endif()
    endforeach()
  endforeach()

  velmo_layer_problems(problems AREAS ${areas} EDGES ${edges})
  velmo_include_problems(include_problems ROOT "${PROJECT_SOURCE_DIR}" LIBRARIES ${folders} LINKS ${edges}
                         TESTS tests OTHERS tools bench fuzz)
  list(APPEND problems ${include_problems})
  if(problems)
    _velmo_layers_text(order)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Library layers:\n  ${text}\n"
                        "A library links and includes only libraries of its own area and of lower layers, and "
                        "neither its links nor its includes form a cycle; a library's private headers are its own "
                        "and its tests'. Layers from the lowest: ${order}. See docs/design.md, \"Library layers\".")
  endif()
endfunction()
