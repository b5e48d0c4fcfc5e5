# Fails when a file includes a header its layer must not see:
#  - below the windows (sync/link, sync/records, sync/conduits, sync/profiles,
#    sync/scheduling): any widget header or one of Pivane's window headers;
#  - platform/: anything under sync/.
# Run as: cmake -DROOT=<source folder> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(widget_pattern
  "#[ \t]*include[ \t]*[<\"](QtWidgets/[^>\"]*|QWidget|QDialog|QPushButton|QLabel|QMessageBox|QApplication|sync/session/ui/[^>\"]*)[>\"]")
set(below_windows sync/link sync/records sync/conduits sync/profiles sync/scheduling)
# Known exceptions, each with its reason; keep this list short.
set(allowed)

set(failures "")
foreach(folder IN LISTS below_windows)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${ROOT} ${source})
    if(rel IN_LIST allowed)
      continue()
    endif()
    file(STRINGS ${source} hits REGEX "${widget_pattern}")
    foreach(hit IN LISTS hits)
      string(APPEND failures "${rel}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE platform_sources ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
foreach(source IN LISTS platform_sources)
  file(RELATIVE_PATH rel ${ROOT} ${source})
  file(STRINGS ${source} hits REGEX "#[ \t]*include[ \t]*\"sync/")
  foreach(hit IN LISTS hits)
    string(APPEND failures "${rel}: ${hit}\n")
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Headers included across the layers:\n${failures}")
endif()
message(STATUS "Layers kept")
