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
# source file in tests/FOLDER, each test registered with CTest under its
# GoogleTest name (the case names of parameterised tests, without the printed
# parameter). The tests that STATION_MECHANISM_TESTS_<FOLDER> names (GoogleTest
# filter patterns) carry the label "mechanism" besides LABEL; those whose
# names match STATION_SERIAL_TESTS_<FOLDER> (a regular expression) run alone.
#
# The discovery writes the values of its PROPERTIES argument out word by word,
# so a value that is a list (two labels, two environment variables) would be
# cut apart and every property after it lost. Instead the discovered tests
# get their properties from a script CTest runs after the discovery's own.
function(station_test folder label)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/${folder}/*.h)
  if(NOT _src)
    return()
  endif()
  set(_exe test_${folder})
  add_executable(${_exe} ${_src})
  target_link_libraries(${_exe} PRIVATE ${ARGN} testmain testsupport GTest::gtest GTest::gmock)
  # Disabled tests are not registered: they are the other processes some
  # tests start (a save loop to kill), not tests of their own.
  set(_mechanism ${STATION_MECHANISM_TESTS_${folder}})
  if(_mechanism)
    list(JOIN _mechanism ":" _patterns)
    station_discover_tests(${_exe} "-${_patterns}:*DISABLED_*" ${_exe}_TESTS)
    station_discover_tests(${_exe} "${_patterns}-*DISABLED_*" ${_exe}_MECHANISM_TESTS)
  else()
    station_discover_tests(${_exe} "*-*DISABLED_*" ${_exe}_TESTS)
  endif()
  # Tests that measure the process's memory or its threads' wakes run
  # alone: other tests' load on the machine would change what they measure.
  set(_serial "${STATION_SERIAL_TESTS_${folder}}")
  # Tests that wait a minute or more start first (a high COST), so that a
  # run from a fresh build, which has no timings yet, does not end waiting
  # for one of them alone.
  set(_long "${STATION_LONG_TESTS_${folder}}")
  set(_environment "QT_QPA_PLATFORM=offscreen;STATION_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/artefacts")
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_properties.cmake)
  file(WRITE ${_script}
       "macro(station_test_properties _list _labels)\n"
       "  foreach(_t IN LISTS \${_list})\n"
       "    set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"\${_labels}\" TIMEOUT 300\n"
       "      ENVIRONMENT [==[${_environment}]==])\n"
       "    if(NOT \"${_serial}\" STREQUAL \"\" AND _t MATCHES \"${_serial}\")\n"
       "      set_tests_properties(\"\${_t}\" PROPERTIES RUN_SERIAL TRUE)\n"
       "    endif()\n"
       "    if(NOT \"${_long}\" STREQUAL \"\" AND _t MATCHES \"${_long}\")\n"
       "      set_tests_properties(\"\${_t}\" PROPERTIES COST 100)\n"
       "    endif()\n"
       "  endforeach()\n"
       "endmacro()\n"
       "station_test_properties(${_exe}_TESTS \"${label}\")\n"
       "station_test_properties(${_exe}_MECHANISM_TESTS \"${label};mechanism\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()

function(station_discover_tests exe filter list)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_FILTER "${filter}"
    TEST_LIST ${list}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
