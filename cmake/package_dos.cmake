# DAYTURN.ZIP, laid out as FreeDOS packages are: the LSM record in
# APPINFO, the program in BIN, the manual, the list of changes, the licence
# and the sample event file in DOC\DAYTURN and the source tree, zipped, in
# SOURCE\DAYTURN. The
# sources are the files
# cmake/source_files.txt lists, so that a tree without git, a release
# tarball or the SOURCES.ZIP itself, makes the same package.
set(LSM_TITLE ${PROJECT_NAME})
configure_file(doc/dayturn.lsm.in dayturn.lsm @ONLY)
set(dayturn_sample ${PROJECT_SOURCE_DIR}/examples/week.evt)
set(dayturn_source_list ${PROJECT_SOURCE_DIR}/cmake/source_files.txt)
file(STRINGS ${dayturn_source_list} dayturn_sources)
list(TRANSFORM dayturn_sources PREPEND ${PROJECT_SOURCE_DIR}/)
# A file added to the list is in the sources once the build is configured
# again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dayturn_source_list})
add_custom_command(OUTPUT CHANGES.TXT
  COMMAND sh ${dos_text} plain ${PROJECT_SOURCE_DIR}/doc/changelog CHANGES.TXT
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog ${dos_text})
add_custom_command(OUTPUT DAYTURN.LSM SOURCES.ZIP
  COMMAND sh ${dos_text} plain ${CMAKE_CURRENT_BINARY_DIR}/dayturn.lsm DAYTURN.LSM
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/source_zip.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
    ${CMAKE_CURRENT_BINARY_DIR}/SOURCES.ZIP ${DAYTURN_EPOCH}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/dayturn.lsm ${dos_text}
    ${PROJECT_SOURCE_DIR}/cmake/source_zip.sh ${make_zip} ${dayturn_source_list} ${dayturn_sources})
set(DAYTURN_ZIP ${CMAKE_BINARY_DIR}/DAYTURN.ZIP)
add_custom_command(OUTPUT ${DAYTURN_ZIP}
  COMMAND sh ${make_zip} ${DAYTURN_ZIP} ${DAYTURN_EPOCH}
    APPINFO/DAYTURN.LSM=${CMAKE_CURRENT_BINARY_DIR}/DAYTURN.LSM
    BIN/DAYTURN.COM=$<TARGET_FILE:dayturn>
    DOC/DAYTURN/CHANGES.TXT=${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT
    DOC/DAYTURN/DAYTURN.TXT=${DAYTURN_MANUALS}/dos/DAYTURN.TXT
    DOC/DAYTURN/LICENSE.TXT=${DAYTURN_MANUALS}/LICENSE.TXT
    DOC/DAYTURN/WEEK.EVT=${dayturn_sample}
    SOURCE/DAYTURN/SOURCES.ZIP=${CMAKE_CURRENT_BINARY_DIR}/SOURCES.ZIP
  DEPENDS dayturn ${CMAKE_CURRENT_BINARY_DIR}/DAYTURN.LSM ${CMAKE_CURRENT_BINARY_DIR}/SOURCES.ZIP
    ${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT
    ${DAYTURN_MANUALS}/dos/DAYTURN.TXT ${DAYTURN_MANUALS}/LICENSE.TXT ${dayturn_sample} ${make_zip})
add_custom_target(dayturn_zip ALL DEPENDS ${DAYTURN_ZIP})
add_dependencies(dayturn_zip dayturn_manuals)
install(TARGETS dayturn RUNTIME DESTINATION BIN)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DAYTURN.LSM DESTINATION APPINFO)
install(FILES ${DAYTURN_MANUALS}/dos/DAYTURN.TXT ${DAYTURN_MANUALS}/LICENSE.TXT
        ${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT DESTINATION DOC/DAYTURN)
install(FILES ${dayturn_sample} DESTINATION DOC/DAYTURN RENAME WEEK.EVT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SOURCES.ZIP DESTINATION SOURCE/DAYTURN)
