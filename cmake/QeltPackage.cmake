# The Debian package: the programs in /usr/bin, the viewer carrying the demo among them; the
# engine and its plug-ins in /usr/lib/qelt, where `qelt_viewer -nodlls` and `qelt_tour` find them;
# the demo scene in /usr/share/qelt; the desktop entry, the scene archive type and the icon, so a
# file manager opens scenes with the viewer; a manual page per program (the demo viewer is
# qelt_viewer), made from its own --help text so the two cannot drift.
#
#   cmake --build build/release --target package     (or scripts/package)

set(QELT_INSTALL_LIBRARY_DIR lib/qelt)

# qelt_viewer is copied as it is: the package of libraries it carries is appended to the file.
install(PROGRAMS $<TARGET_FILE:qelt_viewer> DESTINATION bin)
# The viewer carrying the demo (tools/CMakeLists.txt), as publishing wrote it.
install(PROGRAMS ${PROJECT_BINARY_DIR}/qelt_demo_viewer DESTINATION bin)
install(TARGETS qelt_build qelt_tour qelt_pack qelt_shell_tool RUNTIME DESTINATION bin)
install(TARGETS qeltview plinth_gl plinth_dx8 LIBRARY DESTINATION ${QELT_INSTALL_LIBRARY_DIR})
install(FILES ${PROJECT_BINARY_DIR}/demo.arc DESTINATION share/qelt)
install(FILES data/desktop/qelt-viewer.desktop DESTINATION share/applications)
install(FILES data/desktop/qelt-scene.xml DESTINATION share/mime/packages)
install(FILES data/desktop/qelt-viewer.svg DESTINATION share/icons/hicolor/scalable/apps)

# ---- manual pages -------------------------------------------------------------------------------

find_program(QELT_HELP2MAN help2man)
if(QELT_HELP2MAN)
    set(QELT_MAN_DIR ${PROJECT_BINARY_DIR}/man)
    set(pages)
    foreach(entry
            "qelt_viewer|plays a published 3D scene or a model, and publishes scenes"
            "qelt_build|builds scene archives from models and scene descriptions"
            "qelt_tour|walks through a scene headless and writes pictures"
            "qelt_pack|writes and reads library packages, scene archives and program resources"
            "qelt_shell|runs the scene player's command language")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        set(target ${program})
        if(program STREQUAL "qelt_shell")
            set(target qelt_shell_tool)
        endif()
        set(page ${QELT_MAN_DIR}/${program}.1.gz)
        add_custom_command(OUTPUT ${page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${QELT_MAN_DIR}
            COMMAND ${CMAKE_COMMAND} -E env QELT_WINDOW_SYSTEM=headless
                ${QELT_HELP2MAN} --no-info --no-discard-stderr
                --version-string=${PROJECT_VERSION} --name=${summary}
                --output=${QELT_MAN_DIR}/${program}.1 $<TARGET_FILE:${target}>
            COMMAND gzip -9nf ${QELT_MAN_DIR}/${program}.1
            DEPENDS ${target}
            COMMENT "Manual page of ${program}"
            VERBATIM)
        list(APPEND pages ${page})
    endforeach()
    add_custom_target(qelt_man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION share/man/man1)
endif()

# ---- the package --------------------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Qelt developers <qelt@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 3D scene player and scene builder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Plays published interactive 3D scenes (walk with keys and mouse, rendering styles, the\n scene's control panel), views 3D models, builds scene archives from models and publishes\n programs that carry a scene.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Dependencies come from the shared libraries the programs, the engine and the plug-ins link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The mesa drivers are loaded by EGL and the Vulkan loader at run time, not linked: named here.
# So are FFmpeg's libraries, which the engine loads when a video is first read or written (the
# packages of the major versions it was built with), and SDL2, loaded when a game controller may
# be attached.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QELT_PACKAGE_FFMPEG REQUIRED libavformat libavcodec libavutil libswscale)
set(QELT_FFMPEG_PACKAGES "")
foreach(library libavformat libavcodec libavutil libswscale)
    string(REGEX MATCH "^[0-9]+" major "${QELT_PACKAGE_FFMPEG_${library}_VERSION}")
    string(APPEND QELT_FFMPEG_PACKAGES ", ${library}${major}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libegl-mesa0, libgl1-mesa-dri, mesa-vulkan-drivers${QELT_FFMPEG_PACKAGES}, libsdl2-2.0-0")
set(CPACK_STRIP_FILES OFF)
include(CPack)
