# Installs the build into a fresh prefix (cmake -DBUILD=<build folder> -DPREFIX=<folder>
# -DAPP_ID=<id> -P install_layout.cmake) and checks that every file lands where the desktop,
# the software centres and the program itself look for it: the program finds its help and
# icon in share/kortel beside bin/.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file
        bin/kortel
        share/kortel/kortel.html
        share/kortel/kortel.png
        share/applications/${APP_ID}.desktop
        share/metainfo/${APP_ID}.metainfo.xml
        share/icons/hicolor/16x16/apps/${APP_ID}.png
        share/icons/hicolor/48x48/apps/${APP_ID}.png
        share/icons/hicolor/64x64/apps/${APP_ID}.png)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(READ ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"[0-9]")
    message(FATAL_ERROR "the metadata names no release version")
endif()
file(REMOVE_RECURSE ${PREFIX})
