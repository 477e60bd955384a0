# Installs the desktop entry and the program's icon into the hicolor theme, so that desktop menus
# and docks show tallowmere with its logo. Included from the top-level CMakeLists.txt.
include(GNUInstallDirs)

foreach(size 16 24 32 48 64 256)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME tallowmere.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/com.tallowmere.desktop.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
