# Fails when a file includes a header its layer must not see:
#  - Pivane's folders, lowest first: a folder includes from its own and lower
#    folders only (link, records, host, profiles, conduits, scheduling,
#    session, session/ui);
#  - below the windows (all of them but sync/session/ui): no widget header;
#  - platform/: anything under sync/.
# Run as: cmake -DROOT=<source folder> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(layers sync/link sync/records sync/host sync/profiles sync/conduits sync/scheduling
           sync/session sync/session/ui)
set(windows sync/session/ui)

set(widget_pattern
  "#[ \t]*include[ \t]*[<\"](QtWidgets/[^>\"]*|QWidget|QDialog|QPushButton|QLabel|QMessageBox|QApplication|platform/ui/QtPrompter.h)[>\"]")
set(sync_include_pattern "#[ \t]*include[ \t]*\"sync/[^\"]*\"")
# Known exceptions, each with its reason; keep this list short.
set(allowed)

# The layer a path under the source folder belongs to: the longest layer
# folder it lies in; empty outside them.
function(layer_of path out)
  set(found "")
  set(found_length 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${layer}/" AND length GREATER found_length)
      set(found ${layer})
      set(found_length ${length})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(failures "")
file(GLOB_RECURSE sync_sources ${ROOT}/sync/*.h ${ROOT}/sync/*.cpp)
foreach(source IN LISTS sync_sources)
  file(RELATIVE_PATH rel ${ROOT} ${source})
  if(rel IN_LIST allowed)
    continue()
  endif()
  layer_of(${rel} own)
  if(NOT own)
    continue()
  endif()
  list(FIND layers ${own} own_rank)

  file(STRINGS ${source} includes REGEX "${sync_include_pattern}")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*\"(sync/[^\"]*)\".*" "\\1" header "${line}")
    layer_of(${header} theirs)
    if(NOT theirs)
      continue()
    endif()
    list(FIND layers ${theirs} their_rank)
    if(their_rank GREATER own_rank)
      string(APPEND failures "${rel}: ${line} (${own} is below ${theirs})\n")
    endif()
  endforeach()

  if(NOT own IN_LIST windows)
    file(STRINGS ${source} hits REGEX "${widget_pattern}")
    foreach(hit IN LISTS hits)
      string(APPEND failures "${rel}: ${hit} (a widget below the windows)\n")
    endforeach()
  endif()
endforeach()

file(GLOB_RECURSE platform_sources ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
foreach(source IN LISTS platform_sources)
  file(RELATIVE_PATH rel ${ROOT} ${source})
  file(STRINGS ${source} hits REGEX "#[ \t]*include[ \t]*\"sync/")
  foreach(hit IN LISTS hits)
    string(APPEND failures "${rel}: ${hit}\n")
  endforeach()
endforeach()

# The programs around the sync (viewers, dock libraries and launch bar, the
# mailer, the tools) and the dialog libraries use sync/records and what lies
# below it, never Pivane's profiles, conduits, session or windows. Outside the
# libraries, a program's core (every file not under a ui/ folder, main.cpp
# aside) includes no widget header: the tests drive it without a window.
set(program_roots viewers dock mailer tools libraries)
set(program_sync_allowed sync/link sync/records)
foreach(root IN LISTS program_roots)
  file(GLOB_RECURSE program_sources ${ROOT}/${root}/*.h ${ROOT}/${root}/*.cpp)
  foreach(source IN LISTS program_sources)
    file(RELATIVE_PATH rel ${ROOT} ${source})
    if(rel IN_LIST allowed)
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "${sync_include_pattern}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE ".*\"(sync/[^\"]*)\".*" "\\1" header "${line}")
      layer_of(${header} theirs)
      if(theirs AND NOT theirs IN_LIST program_sync_allowed)
        string(APPEND failures "${rel}: ${line} (a program reaches ${theirs})\n")
      endif()
    endforeach()
    get_filename_component(name ${rel} NAME)
    if(root STREQUAL "libraries" OR rel MATCHES "/ui/" OR name STREQUAL "main.cpp")
      continue()
    endif()
    file(STRINGS ${source} hits REGEX "${widget_pattern}")
    foreach(hit IN LISTS hits)
      string(APPEND failures "${rel}: ${hit} (a widget in a program's core)\n")
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Headers included across the layers:\n${failures}")
endif()
message(STATUS "Layers kept")
