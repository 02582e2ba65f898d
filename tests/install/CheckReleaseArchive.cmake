# Packs the release archive of the build folder BUILD with the script PACK
# into a scratch folder, unpacks it again and checks it: one folder holding
# exactly the files of EXPECTED, its marker listing all of them but itself,
# and a program that runs from there.
#   cmake -DBUILD=... -DPACK=... -DSCRATCH=... -DEXPECTED=... -P CheckReleaseArchive.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD=${BUILD} -DVERSION=9.9 -DSTAGING=${SCRATCH}/staging
                        -DOUTPUT=${SCRATCH}/Kelvara-9.9.tar.gz -P "${PACK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Packing the release archive failed:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${SCRATCH}/Kelvara-9.9.tar.gz"
                WORKING_DIRECTORY "${SCRATCH}/unpacked" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The release archive does not unpack:\n${output}")
endif()

file(GLOB top RELATIVE "${SCRATCH}/unpacked" "${SCRATCH}/unpacked/*")
if(NOT top STREQUAL "Kelvara-9.9")
    message(FATAL_ERROR "The release archive holds ${top} instead of the one folder Kelvara-9.9")
endif()
set(root "${SCRATCH}/unpacked/Kelvara-9.9")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT files)
list(JOIN files "\n" actual)
file(READ "${EXPECTED}" expected)
string(STRIP "${expected}" expected)
if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "The release holds other files than ${EXPECTED}.\nHolds:\n${actual}\nExpected:\n${expected}")
endif()

set(listed "${files}")
list(REMOVE_ITEM listed "kelvara.release")
list(JOIN listed "\n" listedText)
file(READ "${root}/kelvara.release" marker)
if(NOT marker STREQUAL "Kelvara release folder\n${listedText}\n")
    message(FATAL_ERROR "The marker kelvara.release does not list the release's files:\n${marker}")
endif()

execute_process(COMMAND "${root}/bin/kelvara" --version RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "^kelvara ")
    message(FATAL_ERROR "The unpacked kelvara --version failed (${status}):\n${output}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "The release archive holds the programs and their marker")
