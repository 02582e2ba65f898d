# Registers the test suites (GoogleTest's test suites: the tests of one
# fixture or one TEST() prefix) of one test executable as ctest tests, one
# process per suite. Included by ctest before it runs anything, through the
# file kelvara_add_test_suite() adds to the folder's TEST_INCLUDE_FILES.
#
# A process per test would start the sanitizers and Qt some thousand times;
# a process per executable would leave one core idle behind the longest one.
# A suite is the unit the fixtures are written for: its tests share a
# process, so each test must leave the process as it found it (a suite run
# with --gtest_shuffle --gtest_repeat=2 shows one that does not).

# Lists the suites of EXECUTABLE (run through EMULATOR, if any) and writes
# TESTS_FILE: for each suite an add_test() named after it that runs its tests,
# costed by their number so that ctest starts the largest suites first, and
# counted as skipped when every test in it was skipped (tests/support/TestMain.cpp
# then exits with 77). SLOW pairs a suite with a cost of its own, for a suite
# whose few tests take long. Such a suite, and every suite that starts the
# built program (named "...Program..."), takes two of ctest's processors: they
# recognise text, render pages and wait on real deadlines, and eight of them
# side by side on eight cores made each other miss those deadlines.
# A suite matching one of the regular expressions of UNSANITIZED is labelled
# "unsanitized": it runs in the build without sanitizers (scripts/test).
function(kelvara_write_suite_tests)
    cmake_parse_arguments(ARG "" "EXECUTABLE;TESTS_FILE;WORKING_DIRECTORY;TIMEOUT;DISCOVERY_TIMEOUT" "EMULATOR;SLOW;UNSANITIZED" ${ARGN})
    execute_process(
        COMMAND ${ARG_EMULATOR} "${ARG_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
        TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
    endif()

    # A list of lines; the parameters printed after '#' may hold anything,
    # so characters that mean something to a CMake list are taken out first.
    string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")

    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
            set(suite ${CMAKE_MATCH_1})
            list(APPEND suites ${suite})
            set(count_${suite} 0)
        elseif(suite AND line MATCHES "^  [A-Za-z_]")
            math(EXPR count_${suite} "${count_${suite}} + 1")
        endif()
    endforeach()

    set(slow ${ARG_SLOW})
    set(heavy "")
    while(slow)
        list(POP_FRONT slow name cost)
        set(count_${name} ${cost})
        list(APPEND heavy ${name})
    endwhile()

    set(script "")
    foreach(suite IN LISTS suites)
        # (ctest reads this file without the policies of a project, so no
        # IN_LIST here.)
        list(FIND heavy ${suite} heavy_index)
        set(processors 1)
        if(heavy_index GREATER -1 OR suite MATCHES "Program")
            set(processors 2)
        endif()
        set(labels "")
        foreach(pattern IN LISTS ARG_UNSANITIZED)
            if(pattern AND suite MATCHES "${pattern}")
                set(labels " LABELS unsanitized")
            endif()
        endforeach()
        string(APPEND script
            "add_test([==[${suite}]==] ${ARG_EMULATOR} [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES"
            " WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
            " TIMEOUT ${ARG_TIMEOUT}"
            " COST ${count_${suite}}"
            " PROCESSORS ${processors}"
            "${labels}"
            " SKIP_RETURN_CODE 77)\n")
    endforeach()
    file(WRITE "${ARG_TESTS_FILE}" "${script}")
endfunction()
