# One place for the compile settings every Kelvara target shares.
function(kelvara_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror=switch -Werror=return-type)
    target_compile_definitions(${target} PRIVATE
        QT_NO_KEYWORDS
        QT_USE_QSTRINGBUILDER
        QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_CAST_FROM_ASCII
        QT_NO_URL_CAST_FROM_STRING)
endfunction()

# A GoogleTest executable for one area, run by ctest case by case.
function(kelvara_add_test_suite target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    kelvara_target_defaults(${target})
    target_link_libraries(${target} PRIVATE kelvara_test_support ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
    # Every test file sees the same printers, so gtest's printer templates are
    # instantiated alike in all of them (and failures print readable values).
    target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/Printers.h)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()
