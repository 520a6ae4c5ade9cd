# Installing and packaging on Windows (included instead of Packaging.cmake and data/).
#
# The layout Windows users expect, under the install folder (C:\Program Files\Vantrel for the
# installer, the unpacked folder for the zip):
#
#   vantrel.exe, vantrel-cli.exe   the programs, installed by the rules beside them into
#                                  CMAKE_INSTALL_BINDIR, which is "." on Windows
#   Qt6*.dll, platforms\, ...      what the window needs of Qt, put there by windeployqt
#   doc\                           README.md, the user guide with its pictures, the copyright
#
# `cpack -G NSIS` builds the installer, Vantrel-VERSION-win64.exe (per machine, a Start-menu
# entry, an uninstaller in Apps & features); `cpack -G ZIP` the portable copy,
# Vantrel-VERSION-win64-portable.zip: one folder with the same files and a note on where a
# portable copy keeps its own (PORTABLE.txt). Without the window (the MinGW-w64 cross-build)
# only the zip is made, vantrel-cli-VERSION-win64-portable.zip.

set(bindir ${CMAKE_INSTALL_BINDIR})
if(NOT bindir STREQUAL ".")
  message(STATUS "Windows layout: the programs go to ${bindir}/ (CMAKE_INSTALL_BINDIR), not "
                 "the install folder itself beside Uninstall.exe, which marks an installed copy")
endif()

# The documents. The guide links its pictures as screenshots/NAME.png, so they go beside it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/guide.md DESTINATION doc)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/screenshots DESTINATION doc
        FILES_MATCHING PATTERN "*.png")
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright DESTINATION doc RENAME copyright.txt)

# The C and C++ runtime. MinGW-w64 builds link it into the programs (-static, in the top-level
# CMakeLists.txt); with MSVC the runtime's DLLs go beside the programs, so that the portable
# copy runs on a PC where the Visual C++ Redistributable was never installed.
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${bindir})
  include(InstallRequiredSystemLibraries)
endif()

# The window: Qt's libraries and plugins (platforms\qwindows.dll, styles\ and the rest) beside
# vantrel.exe, by Qt's windeployqt once the program is installed.
if(TARGET vantrel)
  # Qt was found inside src/ui, and its imported targets are seen there only.
  find_package(Qt6 REQUIRED COMPONENTS Core)
  get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
  if(NOT qmake)
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION_RELEASE)
  endif()
  get_filename_component(qt_bin "${qmake}" DIRECTORY)
  find_program(VANTREL_WINDEPLOYQT windeployqt HINTS "${qt_bin}" "$ENV{QTDIR}/bin" NO_DEFAULT_PATH)
  if(NOT VANTREL_WINDEPLOYQT)
    message(WARNING "windeployqt was not found beside Qt's qmake (${qt_bin}): installing and "
                    "packaging the window will stop; set VANTREL_WINDEPLOYQT to its path")
  endif()
  # MinGW: windeployqt copies libstdc++, libgcc and winpthread, which Qt's DLLs need, from the
  # compiler's folder, found on the PATH. MSVC: the runtime comes from
  # InstallRequiredSystemLibraries above, not as vc_redist.x64.exe from windeployqt.
  if(MSVC)
    set(runtime --no-compiler-runtime)
  else()
    set(runtime --compiler-runtime)
  endif()
  get_filename_component(compiler_bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
  file(TO_NATIVE_PATH "${qt_bin}" qt_bin)
  file(TO_NATIVE_PATH "${compiler_bin}" compiler_bin)
  # Runs after the rules of src/ and cli/ (install rules keep their order), so that
  # vantrel.exe is in place.
  string(CONFIGURE [[
    set(exe "${CMAKE_INSTALL_PREFIX}/@bindir@/vantrel.exe")
    if(NOT EXISTS "@VANTREL_WINDEPLOYQT@")
      message(FATAL_ERROR "windeployqt not found (VANTREL_WINDEPLOYQT): cannot add Qt to ${exe}")
    endif()
    set(ENV{PATH} "@qt_bin@;@compiler_bin@;$ENV{PATH}")
    message(STATUS "windeployqt: ${exe}")
    execute_process(COMMAND "@VANTREL_WINDEPLOYQT@" --no-translations @runtime@ "${exe}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "windeployqt failed (${result}) on ${exe}")
    endif()
  ]] deploy @ONLY)
  install(CODE "${deploy}")
endif()

# The note that goes into the portable zip only (see the cpack options file below).
if(TARGET vantrel)
  set(programs "vantrel.exe is the window and vantrel-cli.exe the command-line tool")
  string(APPEND programs " (vantrel-cli --help).")
else()
  set(programs "vantrel-cli.exe is the command-line tool (vantrel-cli --help).")
endif()
set(portable_note ${CMAKE_BINARY_DIR}/portable-note)
file(CONFIGURE OUTPUT ${portable_note}/PORTABLE.txt NEWLINE_STYLE CRLF @ONLY CONTENT [[
Vantrel @PROJECT_VERSION@, the portable copy

@programs@

Run from a folder you may write (unpacked on a USB stick or in your Documents, say) and not
installed, this copy keeps its files beside the program: the settings (vantrel.ini), the
ReadLog and WriteLog files and the per-model defaults. Take the folder along and they come
with it.

The installed tool (the installer, under Program Files) keeps the settings and the per-model
defaults in %APPDATA%\Vantrel\ and the ReadLog and WriteLog files in %LOCALAPPDATA%\Vantrel\.

Ports are named as Windows names them: COM1, COM2, ... COM10 and above too.
The user guide is doc\guide.md.
]])

# The package.
set(VANTREL_HOMEPAGE "https://vantrel.org" CACHE STRING "The project's home page")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME Vantrel)
set(CPACK_PACKAGE_VENDOR "The Vantrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configuration tool for flow-rate indicators and totalisers")
if(TARGET vantrel)
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_PACKAGE_FILE_NAME Vantrel-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vantrel-cli-${PROJECT_VERSION}-win64)
endif()
if(MINGW)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/data/copyright)
set(CPACK_VANTREL_PORTABLE_NOTE ${portable_note})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [[
# Read by cpack for each generator: the zip is the portable copy, with its note.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-portable")
  set(CPACK_INSTALLED_DIRECTORIES "${CPACK_VANTREL_PORTABLE_NOTE};.")
endif()
]])

# The installer (NSIS): C:\Program Files\Vantrel, one entry in Apps & features whatever the
# version (installing over an older one offers to remove it first), a Start-menu folder Vantrel
# with the window and the uninstaller.
#
# The uninstaller removes the files it installed and the install folder when that is empty,
# nothing else. The user's own files are not there: the settings (vantrel.ini) and the
# per-model defaults live in %APPDATA%\Vantrel, the ReadLog and WriteLog files in
# %LOCALAPPDATA%\Vantrel, and uninstalling keeps them (no RMDir of either, here or in
# CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS), as removing the Debian package keeps them in ~.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vantrel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Vantrel)
set(CPACK_NSIS_PACKAGE_NAME Vantrel)
set(CPACK_NSIS_DISPLAY_NAME Vantrel)
set(CPACK_PACKAGE_EXECUTABLES vantrel Vantrel)
# Uninstall.exe beside the programs is how they know they were installed (AppPaths.cpp): the
# uninstaller goes into the install folder, so the programs must be there too.
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${bindir})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_URL_INFO_ABOUT ${VANTREL_HOMEPAGE})
file(TO_NATIVE_PATH ${CMAKE_SOURCE_DIR}/data/icons/vantrel.ico icon)
set(CPACK_NSIS_MUI_ICON ${icon})
set(CPACK_NSIS_MUI_UNIICON ${icon})
# The icon of the entry in Apps & features: the program's own (data/icons/vantrel.rc).
if(bindir STREQUAL ".")
  set(CPACK_NSIS_INSTALLED_ICON_NAME vantrel.exe)
else()
  set(CPACK_NSIS_INSTALLED_ICON_NAME ${bindir}\\vantrel.exe)
endif()

include(CPack)
