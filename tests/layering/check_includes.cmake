# Checks that every folder of the sources includes only the folders its layer may
# use, from the bottom up:
#
#   host < printing < pdf < cups
#   host < formats, graph
#   printing, formats < engine < listings < app < gui, cli
#   graph < listings
#   pdf, cups < gui, cli
#
# A file's folder is the folder of src/ that holds it. Every
#   #include "x/..."
# of a source or header must name a folder its own folder may include: itself or
# one below it. A folder of src/ that the table does not name fails too, so that
# a new folder gets its place here. As the table allows only downward includes,
# a cycle between folders cannot pass it; the graph of the includes found is
# still checked for one, so that a wrong entry in the table shows as well.
#
#   cmake -DSOURCE_DIR=<the src folder> -P check_includes.cmake
# Prints one line per include that breaks the rule and fails if there is one.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake: set SOURCE_DIR to the src folder")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# The folders each folder may include, itself first.
set(allowed_host host)
set(allowed_printing printing host)
set(allowed_formats formats host)
set(allowed_pdf pdf printing host)
set(allowed_cups cups pdf printing host)
set(allowed_graph graph host)
set(allowed_engine engine formats printing host)
set(allowed_listings listings engine graph formats printing host)
set(allowed_app app listings engine graph formats printing host)
set(allowed_gui gui app listings engine graph cups pdf formats printing host)
set(allowed_cli cli app listings engine graph cups pdf formats printing host)
set(folders host printing formats graph pdf cups engine listings app gui cli)

set(failures 0)
set(edges "")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
list(SORT files)
foreach(file IN LISTS files)
  set(layer "")
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${file}" 0 ${length} head)
    if(head STREQUAL "${folder}/")
      set(layer ${folder})
      break()
    endif()
  endforeach()
  if(layer STREQUAL "")
    message("${file}: in a folder that has no layer")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)/[^/\"]+\".*$" "\\1" target "${line}")
    if(NOT target IN_LIST folders)
      message("${file}: includes ${target}/, a folder that has no layer")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    if(NOT target IN_LIST allowed_${layer})
      message("${file}: includes ${target}/, which ${layer}/ may not include")
      math(EXPR failures "${failures} + 1")
    endif()
    if(NOT target STREQUAL layer)
      list(APPEND edges "${layer}>${target}")
    endif()
  endforeach()
endforeach()

# The folders each folder reaches through the includes found.
list(REMOVE_DUPLICATES edges)
foreach(folder IN LISTS folders)
  set(reach_${folder} "")
endforeach()
foreach(edge IN LISTS edges)
  string(REPLACE ">" ";" pair "${edge}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND reach_${from} ${to})
endforeach()
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(folder IN LISTS folders)
    foreach(next IN LISTS reach_${folder})
      foreach(further IN LISTS reach_${next})
        if(NOT further IN_LIST reach_${folder})
          list(APPEND reach_${folder} ${further})
          set(changed TRUE)
        endif()
      endforeach()
    endforeach()
  endforeach()
endwhile()
foreach(folder IN LISTS folders)
  if(folder IN_LIST reach_${folder})
    message("${folder}/: includes itself through the folders ${reach_${folder}}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the layering")
endif()
