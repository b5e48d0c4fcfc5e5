# Shared build settings and helpers for every target of the suite.

add_compile_options(-Wall -Wextra)
# Debug sections compressed in objects and programs: the test build's several
# hundred programs otherwise fill a small disk (stack traces and gdb read them
# as they are).
add_compile_options(-gz)
add_link_options(-gz)

if(KAVRI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds DIR itself when it has a CMakeLists.txt, otherwise every direct child
# folder that has one (sorted, so the order is stable). Lets each component
# own its build file without a shared list that every change must touch.
function(kavri_add_subdirectories dir)
  set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT IS_DIRECTORY ${abs})
    return()
  endif()
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${abs} ${abs}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${abs}/${child})
      kavri_add_subdirectories(${dir}/${child})
    endif()
  endforeach()
endfunction()

# kavri_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [SERIAL])
# One GoogleTest executable whose cases CTest lists one by one. SERIAL runs
# each case with no other test beside it, for cases that need something of the
# machine's for themselves (the pseudo-terminal numbers the kernel hands out).
function(kavri_add_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "KAVRI_TEST_DATA=set:${PROJECT_BINARY_DIR}/data"
               RUN_SERIAL ${serial})
endfunction()

# kavri_add_test_dir(LIBS lib1 lib2 [SERIAL FooTest BarTest])
# Every *Test.cpp in the calling folder becomes one test executable named after
# the folder path and the file, so new test files need no build edits. The
# files named after SERIAL run their cases alone.
function(kavri_add_test_dir)
  cmake_parse_arguments(T "" "" "LIBS;EXTRA_SOURCES;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(t IN LISTS tests)
    get_filename_component(base ${t} NAME_WE)
    set(serial)
    if(base IN_LIST T_SERIAL)
      set(serial SERIAL)
    endif()
    kavri_add_test(${prefix}_${base} SOURCES ${t} ${T_EXTRA_SOURCES} LIBS ${T_LIBS} ${serial})
  endforeach()
endfunction()

# A compiler cache, where one is installed, makes rebuilds in several build
# folders cheap. The build needs none.
find_program(KAVRI_CCACHE ccache)
if(KAVRI_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${KAVRI_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KAVRI_CCACHE})
endif()

# kavri_check_widget_free(target...)
# Fails the configuration when one of the targets reaches Qt Widgets through
# its link libraries, directly or through any library it links: the layers
# below the windows (and whatever the viewers link of them) must stay
# usable without a widget.
function(kavri_check_widget_free)
  foreach(start IN LISTS ARGN)
    if(NOT TARGET ${start})
      continue()
    endif()
    set(queue ${start})
    set(seen "")
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current STREQUAL "Qt6::Widgets")
        message(FATAL_ERROR "${start} links Qt Widgets (through: ${seen})")
      endif()
      if(NOT TARGET ${current})
        continue()
      endif()
      get_target_property(type ${current} TYPE)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${current} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
      if(usage)
        list(APPEND links ${usage})
      endif()
      foreach(link IN LISTS links)
        # $<LINK_ONLY:x> and similar wrappers name a target all the same.
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
        if(link AND NOT link MATCHES "^\\$<" AND NOT link MATCHES "^-")
          list(APPEND queue ${link})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
