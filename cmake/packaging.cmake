# What gets installed, and how it is packaged:
#   Linux    /usr/bin, the desktop entry, icons, AppStream metainfo, manual pages; CPack makes the
#            Debian package (scripts/package.sh)
#   Windows  one folder with the programs, the Qt DLLs and plugins they need and the compiler's
#            runtime, as windeployqt lays it out; scripts/package.sh wraps it in the NSIS installer
#            and the portable zip
#   macOS    the Morvane.app bundle (docs/macos.md)
set(MORVANE_RELEASE_DATE 2026-12-16)
string(SUBSTRING ${MORVANE_RELEASE_DATE} 0 4 MORVANE_COPYRIGHT_YEAR)
set(MORVANE_PROGRAMS morvane morvane-sim morvane-atem morvane-config)

if(WIN32)
  include(cmake/packaging_windows.cmake)
elseif(APPLE)
  include(cmake/packaging_macos.cmake)
else()
  include(cmake/packaging_linux.cmake)
endif()
