# Helpers shared by every folder of the tree.

# Adds every subfolder of the current folder that holds a CMakeLists.txt,
# looking further down through folders that have none, so a new library or
# test folder needs no edit elsewhere.
function(orlix_add_subdirectories)
  _orlix_add_below(${CMAKE_CURRENT_SOURCE_DIR} "")
endfunction()

function(_orlix_add_below folder relative)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${folder} ${folder}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    set(path ${folder}/${child})
    if(NOT IS_DIRECTORY ${path} OR child STREQUAL "fixtures")
      continue()
    endif()
    if(EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${path} ${CMAKE_CURRENT_BINARY_DIR}/${relative}${child})
    else()
      _orlix_add_below(${path} "${relative}${child}/")
    endif()
  endforeach()
endfunction()

# A member left out of an aggregate's initializer (named or not) takes its
# default on purpose; GCC counts even those a designated initializer omits.
set(ORLIX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Our own targets build without a warning and GCC keeps them so; other
# compilers (clang for the fuzz targets) and the sanitized build, whose
# instrumentation changes what GCC's flow analysis sees, only warn.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ORLIX_SANITIZE)
  set(ORLIX_WERROR_DEFAULT ON)
else()
  set(ORLIX_WERROR_DEFAULT OFF)
endif()
option(ORLIX_WERROR "Turn the warnings of our own targets into errors" ${ORLIX_WERROR_DEFAULT})
if(ORLIX_WERROR)
  list(APPEND ORLIX_WARNINGS -Werror)
endif()

# orlix_library(<target> [DEPENDS <targets/libs>...])
# A static library made of every .cpp/.h of the current folder.
function(orlix_library target)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${ORLIX_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

# orlix_test(<target> [GUI] [SOURCES <files>...] [DEPENDS <targets>...])
# A GoogleTest executable; every test case becomes a ctest test. Without
# SOURCES it takes every .cpp of the current folder. GUI gives the test a
# QApplication (offscreen) instead of a QCoreApplication.
function(orlix_test target)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ORLIX_SANITIZE)
    # Under the sanitizers a test runs a few times slower: the kill-at-every-
    # write tests take five to seven minutes there.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_compile_options(${target} PRIVATE ${ORLIX_WARNINGS})
  if(ARG_GUI)
    target_link_libraries(${target} PRIVATE orlix_test_main_gui)
  else()
    target_link_libraries(${target} PRIVATE orlix_test_main_core)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
  set(environment "QT_QPA_PLATFORM=offscreen;ORLIX_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  # The label names the program, so a run over some programs picks theirs (ctest -L).
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               LABELS ${target}
               ENVIRONMENT "${environment}")
endfunction()

# orlix_layout_test(<target>)
# Runs the target's layout cases (tests named LayoutTextsFit) once more with the
# screen scaled by 1.5; discovery runs them at scale 1.
function(orlix_layout_test target)
  add_test(NAME ${target}.LayoutAtScale150 COMMAND ${target} --gtest_filter=*.LayoutTextsFit)
  set_tests_properties(${target}.LayoutAtScale150 PROPERTIES TIMEOUT 300 LABELS ${target}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5;ORLIX_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()

# orlix_bench(<target> SOURCES <files>... DEPENDS <targets>...)
function(orlix_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
endfunction()
