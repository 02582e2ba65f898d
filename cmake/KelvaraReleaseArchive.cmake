# Packs the release archive of the build folder BUILD at OUTPUT: the
# component "programs" installed into STAGING/Kelvara-VERSION, the marker
# "kelvara.release" beside its bin/ (its first line "Kelvara release folder",
# then each file of the folder, one path a line, sorted), and a gzip'd tar of
# that one folder. The program recognises a copy unpacked from it by this
# marker alone (src/core/update/ReleaseFolder.h); nothing else may be added
# to the folder.
#   cmake -DBUILD=... -DVERSION=... -DSTAGING=... -DOUTPUT=... -P KelvaraReleaseArchive.cmake
cmake_minimum_required(VERSION 3.25)
set(folder "Kelvara-${VERSION}")
file(REMOVE_RECURSE "${STAGING}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component programs --prefix "${STAGING}/${folder}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --component programs failed:\n${output}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGING}/${folder}" "${STAGING}/${folder}/*")
list(SORT files)
if(NOT "bin/kelvara" IN_LIST files)
    message(FATAL_ERROR "the release holds no bin/kelvara: ${files}")
endif()
set(marker "Kelvara release folder\n")
foreach(file IN LISTS files)
    string(APPEND marker "${file}\n")
endforeach()
file(WRITE "${STAGING}/${folder}/kelvara.release" "${marker}")

get_filename_component(archive "${OUTPUT}" ABSOLUTE)
file(REMOVE "${archive}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${archive}" --format=paxr "${folder}"
                WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The release archive could not be packed:\n${output}")
endif()
file(REMOVE_RECURSE "${STAGING}")
message(STATUS "Packed ${archive}")
