# Read by CTest as it starts, through a directory's TEST_INCLUDE_FILES: one test per data row
# of a QtTest executable (<unit>:<function>:<row>, or <unit>:<function> for a function without
# rows), so that CTest runs them side by side. The rows are asked of the executable itself, so
# a new one needs no line in a CMake file.
# Expects test_unit, test_executable, test_labels and test_environment to be set.
set(listed "")
if(EXISTS "${test_executable}")
    execute_process(COMMAND "${test_executable}" -datatags
        OUTPUT_VARIABLE listed ERROR_QUIET TIMEOUT 60)
endif()
# Each line is "<class> <function>[ <row>]"; a semicolon in a row would end its name early.
if(NOT "${listed}" MATCHES "^[A-Za-z_]" OR "${listed}" MATCHES ";")
    # Not built yet, or it could not list itself: the whole executable, which then reports why.
    add_test("${test_unit}" "${test_executable}")
    set_tests_properties("${test_unit}" PROPERTIES
        LABELS "${test_labels}" ENVIRONMENT "${test_environment}")
    return()
endif()
# Line by line rather than as a list, which would also join rows at square brackets.
while(NOT "${listed}" STREQUAL "")
    string(FIND "${listed}" "\n" end)
    if(end EQUAL -1)
        set(line "${listed}")
        set(listed "")
    else()
        string(SUBSTRING "${listed}" 0 ${end} line)
        math(EXPR end "${end} + 1")
        string(SUBSTRING "${listed}" ${end} -1 listed)
    endif()
    if(NOT line MATCHES "^[A-Za-z0-9_]+ ([A-Za-z0-9_]+)( (.*))?$")
        continue()
    endif()
    set(selector "${CMAKE_MATCH_1}")
    if(NOT "${CMAKE_MATCH_2}" STREQUAL "")
        string(APPEND selector ":${CMAKE_MATCH_3}")
    endif()
    add_test("${test_unit}:${selector}" "${test_executable}" "${selector}")
    set_tests_properties("${test_unit}:${selector}" PROPERTIES
        LABELS "${test_labels}" ENVIRONMENT "${test_environment}")
endwhile()
