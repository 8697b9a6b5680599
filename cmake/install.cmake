# `make install`: the bundle `<prefix>/lib/tavrine/Contents/{bin,lib,share}`, which the self-update swaps
# whole, the programs' command links in `<prefix>/bin` pointing into it, and the desktop entry and icon
# under `<prefix>/share`.
set(TAVRINE_CONTENTS lib/tavrine/Contents)
set(TAVRINE_PROGRAMS "")
foreach(program tavrine-app tavrine)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${TAVRINE_CONTENTS}/bin)
    list(APPEND TAVRINE_PROGRAMS ${program})
  endif()
endforeach()
install(DIRECTORY DESTINATION ${TAVRINE_CONTENTS}/bin)
install(DIRECTORY DESTINATION ${TAVRINE_CONTENTS}/lib)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tavrine-app/resources/app/tavrine.svg
        DESTINATION ${TAVRINE_CONTENTS}/share/icons)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tavrine-app/resources/app/tavrine.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\" \"\${root}/share/applications\")
  foreach(program ${TAVRINE_PROGRAMS})
    file(REMOVE \"\${root}/bin/\${program}\")
    file(CREATE_LINK ../${TAVRINE_CONTENTS}/bin/\${program} \"\${root}/bin/\${program}\" SYMBOLIC)
  endforeach()
  set(TAVRINE_APP_LINK \"\${CMAKE_INSTALL_PREFIX}/bin/tavrine-app\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/tavrine-app/resources/app/tavrine.desktop.in\"
                 \"\${root}/share/applications/tavrine.desktop\" @ONLY)
")
