# Every symbol of the program's own (namespace kelvara) that the web views'
# module leaves to the program as it loads is one the program exports: a
# missing one would fail only when a user first opens a web view.
# Usage: cmake -DPROGRAM=<kelvara> -DMODULE=<kelvara-webviews.so> -P CheckModuleSymbols.cmake
foreach(file IN ITEMS PROGRAM MODULE)
    if(NOT EXISTS "${${file}}")
        message(FATAL_ERROR "${file} ${${file}} does not exist")
    endif()
endforeach()
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only --format=posix "${MODULE}"
    OUTPUT_VARIABLE undefined RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
execute_process(COMMAND ${NM} -D --defined-only --format=posix "${PROGRAM}"
    OUTPUT_VARIABLE defined RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "nm could not read ${PROGRAM}")
endif()
# POSIX format: "name type [value size]", one a line. The names of namespace
# kelvara are mangled with "7kelvara".
string(REGEX MATCHALL "[^\n]*7kelvara[^\n]*" wanted "${undefined}")
set(missing "")
foreach(line IN LISTS wanted)
    string(REGEX REPLACE " .*" "" name "${line}")
    string(FIND "${defined}" "\n${name} " at)
    if(at EQUAL -1)
        string(FIND "${defined}" "${name} " first)
        if(NOT first EQUAL 0)
            list(APPEND missing ${name})
        endif()
    endif()
endforeach()
list(LENGTH wanted count)
if(missing)
    list(JOIN missing "\n  " names)
    message(FATAL_ERROR "The program does not export what the web views' module takes from it:\n  ${names}")
endif()
message(STATUS "The program exports all ${count} symbols of its own the web views' module takes from it")
