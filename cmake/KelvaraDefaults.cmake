# One place for the compile settings every Kelvara target shares.

# KELVARA_SANITIZE instruments every Kelvara target (libraries, tests,
# benchmarks, the program): "address" brings AddressSanitizer together with
# UndefinedBehaviorSanitizer, "thread" ThreadSanitizer. The flags are added
# by kelvara_target_defaults() below, never globally, so third-party code
# found on the system keeps its own build.
set(KELVARA_SANITIZE "" CACHE STRING "Sanitizer build: empty, \"address\" (with undefined-behaviour checks) or \"thread\"")
set_property(CACHE KELVARA_SANITIZE PROPERTY STRINGS "" address thread)
if(KELVARA_SANITIZE STREQUAL "address")
    set(KELVARA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
elseif(KELVARA_SANITIZE STREQUAL "thread")
    set(KELVARA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(KELVARA_SANITIZE STREQUAL "")
    set(KELVARA_SANITIZER_FLAGS "")
else()
    message(FATAL_ERROR "KELVARA_SANITIZE must be empty, \"address\" or \"thread\", not \"${KELVARA_SANITIZE}\"")
endif()

# The fuzz targets for libFuzzer (clang only; scripts/fuzz): every target
# is instrumented for coverage, the fuzz programs link the fuzzer's main().
option(KELVARA_LIBFUZZER "Build the fuzz targets for libFuzzer (clang)" OFF)
if(KELVARA_LIBFUZZER)
    list(APPEND KELVARA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

# LLVM's linker, where it is installed (scripts/bootstrap installs it): it
# links the sanitizer builds' many large executables in less than half the
# processor time of the system's default linker.
option(KELVARA_USE_LLD "Link with lld when it is installed" ON)
set(KELVARA_LINKER_FLAGS "")
if(KELVARA_USE_LLD)
    find_program(KELVARA_LLD NAMES ld.lld)
    if(KELVARA_LLD)
        set(KELVARA_LINKER_FLAGS -fuse-ld=lld)
    endif()
endif()

# CI turns warnings into errors; a developer's build only shows them.
option(KELVARA_WERROR "Treat compiler warnings as errors" OFF)

# Unity builds: each core library compiles as a few batches of its
# sources. With KELVARA_UNITY (CI turns it on) every other target does too:
# the screens, the program, the test suites, the benchmarks. A developer's
# build keeps those file by file, so a change recompiles one file and a
# file that misses an include of its own still fails on its own.
# KELVARA_UNITY_CORE=OFF compiles the core libraries file by file as well,
# so that nothing is a unity build: every source then compiles on its own.
option(KELVARA_UNITY "Compile every target as a unity build, not only the core libraries" OFF)
option(KELVARA_UNITY_CORE "Compile the core libraries as unity builds" ON)
# KELVARA_UNITY_TESTS compiles the test suites as unity builds alone: the
# program's own build (scripts/run's), which scripts/test builds the suites
# without sanitizers in, keeps its other targets as they are.
option(KELVARA_UNITY_TESTS "Compile the test suites as unity builds (KELVARA_UNITY does too)" OFF)
set(KELVARA_UNITY_BATCH_SIZE 16)

# Precompiled headers: the Qt and standard library headers nearly every
# file includes, compiled once into kelvara_pch and reused by every target
# (the test suites reuse kelvara_test_pch, tests/support). A reused header
# is only valid for the compile options it was built with and the macros
# it reads: every target gets its options from kelvara_compile_settings()
# and links Qt (-fPIC) as the header's target does, and GCC's
# -Winvalid-pch, an error with KELVARA_WERROR, names a target that strays.
#
# GCC leaves them out with KELVARA_UNITY (unless CMAKE_DISABLE_PRECOMPILE_HEADERS
# says otherwise): a batch of 16 files reads those headers once anyway, and
# loading GCC's precompiled header (130 MB in a sanitizer build) into every
# batch cost more than it saved, about a quarter of the compile's processor
# time, half of it in the kernel. Clang reads only the parts of its header a
# batch uses, and a batch compiles in a fifth less time with it than without.
if(KELVARA_UNITY AND NOT DEFINED CMAKE_DISABLE_PRECOMPILE_HEADERS AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()
set(KELVARA_PRECOMPILED_HEADERS
    <QByteArray> <QDateTime> <QHash> <QList> <QMap> <QObject> <QSet>
    <QString> <QStringList> <QVariant>
    <algorithm> <atomic> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <unordered_map> <utility> <vector>)

# Warnings, sanitizers and Qt definitions, the same for every target.
function(kelvara_compile_settings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Werror=switch -Werror=return-type
        $<$<BOOL:${KELVARA_WERROR}>:-Werror>
        ${KELVARA_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${KELVARA_SANITIZER_FLAGS} ${KELVARA_LINKER_FLAGS})
    # What the code asks of a sanitizer build (GCC and clang name it differently).
    if(KELVARA_SANITIZE STREQUAL "address")
        target_compile_definitions(${target} PRIVATE KELVARA_ADDRESS_SANITIZER)
    elseif(KELVARA_SANITIZE STREQUAL "thread")
        target_compile_definitions(${target} PRIVATE KELVARA_THREAD_SANITIZER)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_KEYWORDS
        QT_USE_QSTRINGBUILDER
        QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_CAST_FROM_ASCII
        QT_NO_URL_CAST_FROM_STRING)
    # Clang compiles qpdf's headers in C++20 only after QpdfClangCompat.h,
    # which therefore comes before anything else in every file (in the
    # precompiled header, when there is one).
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_definitions(${target} PRIVATE POINTERHOLDER_TRANSITION=4)
        if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
            target_compile_options(${target} PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/QpdfClangCompat.h")
        endif()
    endif()
endfunction()

# An object library `target` that compiles only a precompiled header of
# `HEADERS`, for others to reuse. It links `LIBRARIES` for their include
# folders and definitions, which every target reusing it links as well.
function(kelvara_add_precompiled_header target)
    cmake_parse_arguments(ARG "" "" "HEADERS;LIBRARIES" ${ARGN})
    set(source ${PROJECT_BINARY_DIR}/generated/${target}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The object of ${target}: its precompiled header alone.\n")
    add_library(${target} OBJECT ${source})
    kelvara_compile_settings(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QpdfClangCompat.h)
    endif()
endfunction()

kelvara_add_precompiled_header(kelvara_pch
    HEADERS ${KELVARA_PRECOMPILED_HEADERS}
    LIBRARIES Qt6::Core)

# The settings of every Kelvara target: kelvara_compile_settings(), the
# precompiled header of PRECOMPILED_HEADER (default kelvara_pch), and a
# unity build with KELVARA_UNITY.
function(kelvara_target_defaults target)
    cmake_parse_arguments(ARG "" "PRECOMPILED_HEADER" "" ${ARGN})
    if(NOT ARG_PRECOMPILED_HEADER)
        set(ARG_PRECOMPILED_HEADER kelvara_pch)
    endif()
    kelvara_compile_settings(${target})
    target_precompile_headers(${target} REUSE_FROM ${ARG_PRECOMPILED_HEADER})
    if(KELVARA_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVARA_UNITY_BATCH_SIZE})
    endif()
endfunction()

# A core library (kelvara_core_<area>): compiled as a unity build, and
# checked to reach no widgets, directly or through what it links.
function(kelvara_core_library target)
    kelvara_target_defaults(${target})
    if(KELVARA_UNITY_CORE)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVARA_UNITY_BATCH_SIZE})
    endif()
    set_property(GLOBAL APPEND PROPERTY KELVARA_CORE_LIBRARIES ${target})
endfunction()

# The names of the targets that `target` links, directly or transitively.
function(kelvara_collect_links target out)
    set(seen ${${out}})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
        # A static library's private links show as $<LINK_ONLY:name>.
        if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(link ${CMAKE_MATCH_1})
        endif()
        if(link AND TARGET ${link} AND NOT link IN_LIST seen)
            get_target_property(aliased ${link} ALIASED_TARGET)
            if(aliased)
                set(link ${aliased})
            endif()
            if(NOT link IN_LIST seen)
                list(APPEND seen ${link})
                kelvara_collect_links(${link} seen)
            endif()
        endif()
    endforeach()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Core code never reaches QtWidgets: fails the configure if a core library
# links it, directly or through another library.
function(kelvara_check_core_without_widgets)
    get_property(libraries GLOBAL PROPERTY KELVARA_CORE_LIBRARIES)
    foreach(library IN LISTS libraries)
        set(reached "")
        kelvara_collect_links(${library} reached)
        foreach(link IN LISTS reached)
            if(link MATCHES "^Qt6?::Widgets$")
                message(FATAL_ERROR "${library} links ${link}: core libraries must not reach QtWidgets")
            endif()
        endforeach()
    endforeach()
endfunction()

# The suites' own code compiles without optimisation in every build type
# (the libraries they test compile as the build type says): the program's
# build, where scripts/test builds the program walks, then compiles the walks
# in half the time, and they spend theirs waiting on the program. Their
# precompiled header (kelvara_test_pch) gets the same, or it would not fit.
function(kelvara_test_code_options target)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
endfunction()

# A GoogleTest executable for one area, run by ctest suite by suite (one
# process for the tests of each GoogleTest suite, cmake/KelvaraTestSuites.cmake).
# With SESSION_BUS each process (the listing of the tests too) gets a session
# bus of its own: it runs under dbus-run-session.
# SLOW names suites that take far longer than their number of tests says,
# each followed by its cost in tests (see kelvara_write_suite_tests()), so
# that ctest starts them early instead of leaving one core working alone on
# them at the end.
# UNSANITIZED gives regular expressions of suites that run in the build
# without sanitizers (the program's own, scripts/test's "program" step)
# instead of the sanitizer builds: ctest labels them "unsanitized", and the
# target kelvara_unsanitized_suites builds every executable that has some.
function(kelvara_add_test_suite target)
    cmake_parse_arguments(ARG "SESSION_BUS" "" "SOURCES;LIBRARIES;SLOW;UNSANITIZED" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    if(ARG_SESSION_BUS)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "dbus-run-session;--")
    endif()
    kelvara_target_defaults(${target} PRECOMPILED_HEADER kelvara_test_pch)
    kelvara_test_code_options(${target})
    if(KELVARA_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVARA_UNITY_BATCH_SIZE})
    endif()
    if(ARG_UNSANITIZED)
        set_property(GLOBAL APPEND PROPERTY KELVARA_UNSANITIZED_TEST_TARGETS ${target})
    endif()
    target_link_libraries(${target} PRIVATE kelvara_test_support ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
    # Every test file sees the same printers, so gtest's printer templates are
    # instantiated alike in all of them (and failures print readable values).
    # They come in with the precompiled header kelvara_test_pch, which must be
    # a file's first include (a file -include'd before it would turn it off).
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        target_compile_options(${target} PRIVATE "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/Printers.h")
    endif()
    kelvara_register_test_suites(${target} TIMEOUT 900 SLOW ${ARG_SLOW} UNSANITIZED ${ARG_UNSANITIZED})
endfunction()

# Lists the suites of `target` when ctest starts (the executable as built
# then) and registers one ctest test for each; the list is made again only
# when the executable is newer than it.
function(kelvara_register_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SLOW;UNSANITIZED" ${ARGN})
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
        set(emulator "")
    endif()
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
    if(NOT EXISTS [==[${tests_file}]==] OR
       NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
       NOT [==[${tests_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
       NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/KelvaraTestSuites.cmake]==])
        include([==[${PROJECT_SOURCE_DIR}/cmake/KelvaraTestSuites.cmake]==])
        kelvara_write_suite_tests(
            EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
            EMULATOR ${emulator}
            TESTS_FILE [==[${tests_file}]==]
            WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
            TIMEOUT ${ARG_TIMEOUT}
            DISCOVERY_TIMEOUT 60
            SLOW ${ARG_SLOW}
            UNSANITIZED [==[${ARG_UNSANITIZED}]==])
    endif()
    include([==[${tests_file}]==])
else()
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
