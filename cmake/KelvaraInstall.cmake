# `cmake --install`: the programs and the files that put them on the desktop,
# in the freedesktop layout below the prefix (see src/app/README.md,
# "Installed tree"). The desktop entries, the bus service and the mail
# script name the installed programs by their absolute paths, so the
# prefix must be a plain path (otherwise there are no install rules).
include(GNUInstallDirs)

set(_bin "${CMAKE_INSTALL_FULL_BINDIR}")
if(NOT _bin MATCHES "^/[A-Za-z0-9_./+-]*$")
    message(WARNING "No install rules: the install folder ${_bin} must be an absolute path of letters, digits and _./+- only")
    return()
endif()

set(_desktop "${PROJECT_SOURCE_DIR}/resources/desktop")
set(_generated "${CMAKE_BINARY_DIR}/install-files")

# resources/desktop/<name> with "Exec=<program>" naming the installed program.
function(kelvara_installed_copy name program)
    file(READ "${_desktop}/${name}" text)
    string(REGEX REPLACE "\nExec=${program}( |\n)" "\nExec=${_bin}/${program}\\1" text "${text}")
    file(WRITE "${_generated}/${name}" "${text}")
endfunction()

kelvara_installed_copy(de.morvane.Kelvara.desktop kelvara)
kelvara_installed_copy(de.morvane.Kelvara.service kelvara)
kelvara_installed_copy(de.morvane.Kelvara.share.desktop kelvara-share)
file(READ "${PROJECT_SOURCE_DIR}/resources/app/kelvara-mail-import" _script)
string(REPLACE "@PROGRAM@" "'${_bin}/kelvara'" _script "${_script}")
file(WRITE "${_generated}/kelvara-mail-import" "${_script}")

# The programs are the component "programs": all a release archive holds.
install(TARGETS kelvara kelvara-share RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The program loads its web views' module from its own folder only.
install(TARGETS kelvara_webviews LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(PROGRAMS "${_generated}/kelvara-mail-import" DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${_generated}/de.morvane.Kelvara.desktop" "${_generated}/de.morvane.Kelvara.share.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_generated}/de.morvane.Kelvara.service" DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
install(FILES "${_desktop}/de.morvane.Kelvara.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES "${_desktop}/de.morvane.Kelvara.search-provider.ini"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/search-providers)
install(FILES "${PROJECT_SOURCE_DIR}/resources/app/kelvara.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME de.morvane.Kelvara.svg)

# The release archive of a self-contained copy, "Kelvara-<version>.tar.gz"
# in the build folder: the programs alone in one folder, with the marker
# "kelvara.release" that lists them (cmake/KelvaraReleaseArchive.cmake). A
# copy unpacked from it runs from anywhere and writes its desktop files at
# launch; it is the only kind of program folder the mover moves and the
# updater replaces.
add_custom_target(release-archive
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
            -DSTAGING=${CMAKE_BINARY_DIR}/release-staging
            -DOUTPUT=${CMAKE_BINARY_DIR}/Kelvara-${PROJECT_VERSION}.tar.gz
            -P ${PROJECT_SOURCE_DIR}/cmake/KelvaraReleaseArchive.cmake
    DEPENDS kelvara kelvara-share kelvara_webviews
    COMMENT "Packing Kelvara-${PROJECT_VERSION}.tar.gz"
    VERBATIM)
