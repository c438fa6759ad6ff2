# station_protocol_library(NAME DEPS...): a static library of the files
# STATION_PROTOCOL_SOURCES lists (paths from the source directory), with the
# headers beside them.
function(station_protocol_library name)
  set(_src)
  foreach(_f ${STATION_PROTOCOL_SOURCES})
    string(REGEX REPLACE "\\.cpp$" ".h" _h ${_f})
    list(APPEND _src ${CMAKE_SOURCE_DIR}/${_f})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${_h})
      list(APPEND _src ${CMAKE_SOURCE_DIR}/${_h})
    endif()
  endforeach()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set(STATION_PROTOCOL_FILES ${_src} PARENT_SCOPE)
endfunction()

# station_library(NAME DEPS...): a static library of every source file in the
# folder NAME (not its subfolders, such as tools/build/ with its build tool),
# less the files of the protocol library.
function(station_library name)
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h)
  if(_src AND STATION_PROTOCOL_FILES)
    list(REMOVE_ITEM _src ${STATION_PROTOCOL_FILES})
  endif()
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# station_test(FOLDER LABEL DEPS...): one GoogleTest executable of every
# source file in tests/FOLDER, its tests registered with CTest when CTest
# starts (cmake/DiscoverTests.cmake): with STATION_TESTS_BY_SUITE one CTest
# test per GoogleTest suite, named after the suite; else one per test, under
# its GoogleTest name. The tests that STATION_MECHANISM_TESTS_<FOLDER> names
# (GoogleTest filter patterns) carry the label "mechanism" besides LABEL;
# those whose names match STATION_SERIAL_TESTS_<FOLDER> (a regular
# expression) run alone. Both kinds are always registered one by one.
# STATION_TEST_PREFIX goes before each CTest name, STATION_TEST_ENVIRONMENT
# into each test's environment.
function(station_test folder label)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/${folder}/*.h)
  if(NOT _src)
    return()
  endif()
  set(_exe test_${folder})
  add_executable(${_exe} ${_src})
  target_link_libraries(${_exe} PRIVATE ${ARGN} testmain testsupport GTest::gtest GTest::gmock)
  set(_mechanism ${STATION_MECHANISM_TESTS_${folder}})
  list(JOIN _mechanism ":" _mechanism)
  # Tests that take half a minute or more start first (a high COST), so
  # that a run from a fresh build, which has no timings yet, does not end
  # waiting for one of them alone.
  set(_settings ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_tests_settings.cmake)
  set(_environment QT_QPA_PLATFORM=offscreen STATION_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/artefacts
      ${STATION_TEST_ENVIRONMENT})
  # Disabled tests are not registered: they are the other processes some
  # tests start (a save loop to kill), not tests of their own.
  file(GENERATE OUTPUT ${_settings} CONTENT
"set(_exe [==[$<TARGET_FILE:${_exe}>]==])
set(_cmake [==[${CMAKE_COMMAND}]==])
set(_dir [==[${CMAKE_BINARY_DIR}/bin]==])
set(_labels [==[${label}]==])
set(_environment [==[${_environment}]==])
set(_prefix [==[${STATION_TEST_PREFIX}]==])
set(_mechanism [==[${_mechanism}]==])
set(_serial [==[${STATION_SERIAL_TESTS_${folder}}]==])
set(_long [==[${STATION_LONG_TESTS_${folder}}]==])
set(_by_suite ${STATION_TESTS_BY_SUITE})
set(_out [==[${CMAKE_CURRENT_BINARY_DIR}/${_exe}_tests.cmake]==])
set(_inputs [==[${_settings};${CMAKE_SOURCE_DIR}/cmake/DiscoverTests.cmake]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/DiscoverTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_settings})
endfunction()
