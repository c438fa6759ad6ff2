# Registers the tests of one GoogleTest executable with CTest; CTest runs
# this each time it starts (see station_test), with these set:
#   _exe          the test executable
#   _cmake        the cmake program
#   _dir          its working directory
#   _labels       its labels (a list)
#   _environment  the environment of its tests (a list of NAME=VALUE)
#   _prefix       put before each CTest test's name (the sanitized tree's)
#   _mechanism    GoogleTest filter patterns of the mechanism tests, ":"-joined
#   _serial       a regular expression of the tests that run alone
#   _long         a regular expression of the tests that take a minute
#   _by_suite     ON: one CTest test per GoogleTest suite; OFF: one per test
#   _out          the file the registrations are written to (kept until the
#                 executable or one of _inputs changes)
#   _inputs       the files these settings come from
#
# Each process costs its start and its end: a second under the sanitizers,
# longer than most tests. With _by_suite the tests of a suite share one
# process, so that cost is paid once per suite. Tests that run alone and
# mechanism tests still get a process of their own, so that RUN_SERIAL and the
# label "mechanism" mean exactly those tests.

# A GoogleTest filter pattern as a regular expression.
function(_station_pattern_regex pattern out)
  string(REGEX REPLACE "([][+.^$()|\\\\])" "\\\\\\1" _re "${pattern}")
  string(REPLACE "*" ".*" _re "${_re}")
  string(REPLACE "?" "." _re "${_re}")
  set(${out} "^${_re}$" PARENT_SCOPE)
endfunction()

function(_station_write_tests)
  execute_process(
    COMMAND "${_cmake}" -E env QT_QPA_PLATFORM=offscreen
            "${_exe}" --gtest_list_tests "--gtest_filter=-*DISABLED_*"
    WORKING_DIRECTORY "${_dir}"
    TIMEOUT 120
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${_exe} failed (${_rc}):\n${_listing}\n${_errors}")
  endif()

  set(_mechanism_res)
  if(NOT _mechanism STREQUAL "")
    string(REPLACE ":" ";" _patterns "${_mechanism}")
    foreach(_p IN LISTS _patterns)
      _station_pattern_regex("${_p}" _re)
      list(APPEND _mechanism_res "${_re}")
    endforeach()
  endif()

  set(_text "")
  set(_suite "")
  set(_suites)
  # The listing's lines: "Suite." (perhaps "  # TypeParam = ...") then
  # "  Test" (perhaps "  # GetParam() = ...") for each of its tests.
  string(REPLACE ";" "\\;" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      list(APPEND _suites "${_suite}")
      set(_tests_${_suite})
    elseif(_line MATCHES "^  ([^ #]+)( .*)?$" AND NOT _suite STREQUAL "")
      list(APPEND _tests_${_suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  # A name in the lists that matches no test (a renamed test) would quietly
  # lose its label or its place alone: say so and stop.
  set(_names)
  foreach(_s IN LISTS _suites)
    foreach(_t IN LISTS _tests_${_s})
      list(APPEND _names "${_s}.${_t}")
    endforeach()
  endforeach()
  set(_wanted ${_mechanism_res})
  foreach(_re IN ITEMS "${_serial}" "${_long}")
    if(NOT _re STREQUAL "")
      string(REPLACE "|" ";" _alternatives "${_re}")
      list(APPEND _wanted ${_alternatives})
    endif()
  endforeach()
  foreach(_re IN LISTS _wanted)
    set(_found FALSE)
    foreach(_n IN LISTS _names)
      if(_n MATCHES "${_re}")
        set(_found TRUE)
        break()
      endif()
    endforeach()
    if(NOT _found)
      message(FATAL_ERROR "${_exe}: no test matches \"${_re}\" of the tests' lists in tests/CMakeLists.txt")
    endif()
  endforeach()

  set(_env "[==[${_environment}]==]")
  foreach(_s IN LISTS _suites)
    set(_grouped)
    set(_alone)
    foreach(_t IN LISTS _tests_${_s})
      set(_name "${_s}.${_t}")
      set(_is_mechanism FALSE)
      foreach(_re IN LISTS _mechanism_res)
        if(_name MATCHES "${_re}")
          set(_is_mechanism TRUE)
        endif()
      endforeach()
      set(_is_serial FALSE)
      if(NOT _serial STREQUAL "" AND _name MATCHES "${_serial}")
        set(_is_serial TRUE)
      endif()
      if(_by_suite AND NOT _is_mechanism AND NOT _is_serial)
        list(APPEND _grouped "${_t}")
        continue()
      endif()
      list(APPEND _alone "${_t}")
      set(_l "${_labels}")
      if(_is_mechanism)
        list(APPEND _l mechanism)
      endif()
      string(APPEND _text
        "add_test([==[${_prefix}${_name}]==] [==[${_exe}]==] [==[--gtest_filter=${_name}]==])\n"
        "set_tests_properties([==[${_prefix}${_name}]==] PROPERTIES LABELS [==[${_l}]==] TIMEOUT 300\n"
        "  WORKING_DIRECTORY [==[${_dir}]==] ENVIRONMENT ${_env})\n")
      if(_is_serial)
        string(APPEND _text "set_tests_properties([==[${_prefix}${_name}]==] PROPERTIES RUN_SERIAL TRUE)\n")
      endif()
      if(NOT _long STREQUAL "" AND _name MATCHES "${_long}")
        string(APPEND _text "set_tests_properties([==[${_prefix}${_name}]==] PROPERTIES COST 100)\n")
      endif()
    endforeach()
    if(NOT _grouped)
      continue()
    endif()
    # The suite's other tests, in one process: the suite's name is the test's.
    set(_filter "${_s}.*")
    if(_alone)
      list(TRANSFORM _alone PREPEND "${_s}.")
      list(JOIN _alone ":" _skip)
      string(APPEND _filter "-${_skip}")
    endif()
    list(LENGTH _grouped _n)
    math(EXPR _timeout "300 + 60 * (${_n} - 1)")
    if(_timeout GREATER 1800)
      set(_timeout 1800)
    endif()
    string(APPEND _text
      "add_test([==[${_prefix}${_s}]==] [==[${_exe}]==] [==[--gtest_filter=${_filter}]==])\n"
      "set_tests_properties([==[${_prefix}${_s}]==] PROPERTIES LABELS [==[${_labels}]==] TIMEOUT ${_timeout}\n"
      "  WORKING_DIRECTORY [==[${_dir}]==] ENVIRONMENT ${_env})\n")
    if(NOT _long STREQUAL "")
      foreach(_t IN LISTS _grouped)
        if("${_s}.${_t}" MATCHES "${_long}")
          string(APPEND _text "set_tests_properties([==[${_prefix}${_s}]==] PROPERTIES COST 100)\n")
          break()
        endif()
      endforeach()
    endif()
  endforeach()
  file(WRITE "${_out}" "${_text}")
endfunction()

if(NOT EXISTS "${_exe}")
  add_test([==[${_exe}_NOT_BUILT]==] [==[${_exe}_NOT_BUILT]==])
  return()
endif()
set(_stale FALSE)
foreach(_f IN LISTS _inputs ITEMS "${_exe}")
  if(NOT EXISTS "${_out}" OR "${_f}" IS_NEWER_THAN "${_out}")
    set(_stale TRUE)
  endif()
endforeach()
if(_stale)
  _station_write_tests()
endif()
include("${_out}")
