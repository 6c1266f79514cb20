# What `cmake --install` puts in place, in the layout GNUInstallDirs gives: the show, the
# tools, the desktop entry, the icons, the AppStream metadata and the manual pages. The
# Debian packages are made from exactly this tree (debian/*.install), so
#   cmake --install build --prefix /usr    (with DESTDIR=... for a staging folder)
# gives what they hold. Included by the top CMakeLists.txt for the Linux build only;
# TRELVIN_TOOLS names the tools' targets.
include(GNUInstallDirs)

# Debian keeps games in /usr/games; elsewhere the show goes with every other program.
if(EXISTS /etc/debian_version)
  set(trelvin_show_dir games)
else()
  set(trelvin_show_dir ${CMAKE_INSTALL_BINDIR})
endif()
set(TRELVIN_INSTALL_SHOWDIR ${trelvin_show_dir} CACHE STRING
    "Where the show is installed, under the prefix (games on Debian, bin elsewhere)")

# The release's date, from the version's entry in CHANGELOG.md ("## 1.1.0 (2027-01-03)"),
# for the manual pages and the AppStream metadata. A version without its entry yet builds
# with "unreleased"; scripts/package.sh refuses to make a release of it.
file(STRINGS ${CMAKE_SOURCE_DIR}/CHANGELOG.md trelvin_release_line
     REGEX "^## ${PROJECT_VERSION} \\([0-9-]+\\)$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
if(trelvin_release_line MATCHES "\\(([0-9-]+)\\)")
  set(TRELVIN_RELEASE_DATE ${CMAKE_MATCH_1})
else()
  message(WARNING "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
  set(TRELVIN_RELEASE_DATE unreleased)
endif()

# The manual pages, all made here: the show's is written (packaging/man/trelvin.6, the
# version and the date filled in); each tool's is made from its --help by
# packaging/man/from-help.sh, with the one line packaging/tools.txt gives it. A cross build
# runs the tools through its emulator (CMAKE_CROSSCOMPILING_EMULATOR).
set(TRELVIN_MAN_DIR ${CMAKE_BINARY_DIR}/man)
configure_file(${CMAKE_SOURCE_DIR}/packaging/man/trelvin.6 ${TRELVIN_MAN_DIR}/trelvin.6 @ONLY)
set(trelvin_run_tool "")
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "a cross build needs CMAKE_CROSSCOMPILING_EMULATOR to make the tools' manual pages")
  endif()
  set(trelvin_run_tool ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
# help2man makes them; a build without it (./run installs only what the show needs) makes
# and installs no tool pages.
find_program(TRELVIN_HELP2MAN help2man)
if(NOT TRELVIN_HELP2MAN)
  message(STATUS "help2man not found: no manual pages for the tools (./test installs it)")
endif()
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/tools.txt trelvin_tool_lines REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/tools.txt)
set(trelvin_man_pages ${TRELVIN_MAN_DIR}/trelvin.6)
set(trelvin_tool_pages "")
foreach(tool ${TRELVIN_TOOLS})
  set(summary "")
  foreach(line ${trelvin_tool_lines})
    if(line MATCHES "^${tool}\t(.+)$")
      set(summary ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT summary)
    message(WARNING "tools/${tool} has no line in packaging/tools.txt: no manual page, not installed")
    continue()
  endif()
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT TRELVIN_HELP2MAN)
    continue()
  endif()
  add_custom_command(OUTPUT ${TRELVIN_MAN_DIR}/${tool}.1
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/man/from-help.sh ${TRELVIN_MAN_DIR}/${tool}.1
            ${tool} ${summary} ${PROJECT_VERSION} ${TRELVIN_RELEASE_DATE}
            ${trelvin_run_tool} $<TARGET_FILE:${tool}>
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/packaging/man/from-help.sh ${CMAKE_SOURCE_DIR}/scripts/tool-man-page.sh
    VERBATIM)
  list(APPEND trelvin_tool_pages ${TRELVIN_MAN_DIR}/${tool}.1)
endforeach()
add_custom_target(trelvin_man_pages ALL DEPENDS ${trelvin_tool_pages})

install(TARGETS trelvin RUNTIME DESTINATION ${TRELVIN_INSTALL_SHOWDIR})
install(FILES ${TRELVIN_MAN_DIR}/trelvin.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${trelvin_tool_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The desktop entry names the show by its full path as Debian installs it; another prefix
# or folder gets its own path written in when it is installed (the prefix may be given only
# then, with --prefix).
install(CODE "
  set(show \"\${CMAKE_INSTALL_PREFIX}/${TRELVIN_INSTALL_SHOWDIR}/trelvin\")
  file(READ \"${CMAKE_SOURCE_DIR}/packaging/org.trelvin.trelvin.desktop\" entry)
  string(REPLACE \"Exec=/usr/games/trelvin\" \"Exec=\${show}\" entry \"\${entry}\")
  set(target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install/org.trelvin.trelvin.desktop\" \"\${entry}\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/org.trelvin.trelvin.desktop\" DESTINATION \"\${target}\"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")

configure_file(${CMAKE_SOURCE_DIR}/packaging/org.trelvin.trelvin.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/install/org.trelvin.trelvin.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/org.trelvin.trelvin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

file(GLOB trelvin_icon_sizes LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor
     ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor/*)
foreach(size ${trelvin_icon_sizes})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor/${size}/apps/trelvin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/trelvin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
