# The Windows zip: one folder, dayturn-VERSION, holding the program, a
# short README for its users, the manual, the list of changes, the licence
# and the sample event file, all text ASCII with CR LF line ends. The build makes it; the tests
# check it.
set(dayturn_sample ${PROJECT_SOURCE_DIR}/examples/week.evt)
configure_file(doc/windows-readme.txt README.txt @ONLY)
add_custom_command(OUTPUT README.TXT
  COMMAND sh ${dos_text} plain ${CMAKE_CURRENT_BINARY_DIR}/README.txt README.TXT
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${dos_text})
add_custom_command(OUTPUT CHANGES.TXT
  COMMAND sh ${dos_text} plain ${PROJECT_SOURCE_DIR}/doc/changelog CHANGES.TXT
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog ${dos_text})
set(DAYTURN_ZIP ${CMAKE_BINARY_DIR}/dayturn-${PROJECT_VERSION}-windows-x86_64.zip)
set(dayturn_folder dayturn-${PROJECT_VERSION})
add_custom_command(OUTPUT ${DAYTURN_ZIP}
  COMMAND sh ${make_zip} ${DAYTURN_ZIP} ${DAYTURN_EPOCH}
    ${dayturn_folder}/dayturn.exe=$<TARGET_FILE:dayturn>
    ${dayturn_folder}/README.TXT=${CMAKE_CURRENT_BINARY_DIR}/README.TXT
    ${dayturn_folder}/CHANGES.TXT=${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT
    ${dayturn_folder}/DAYTURN.TXT=${DAYTURN_MANUALS}/windows/DAYTURN.TXT
    ${dayturn_folder}/LICENSE.TXT=${DAYTURN_MANUALS}/LICENSE.TXT
    ${dayturn_folder}/WEEK.EVT=${dayturn_sample}
  DEPENDS dayturn ${CMAKE_CURRENT_BINARY_DIR}/README.TXT ${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT
    ${DAYTURN_MANUALS}/windows/DAYTURN.TXT
    ${DAYTURN_MANUALS}/LICENSE.TXT ${dayturn_sample} ${make_zip})
add_custom_target(dayturn_zip ALL DEPENDS ${DAYTURN_ZIP})
add_dependencies(dayturn_zip dayturn_manuals)
install(TARGETS dayturn RUNTIME DESTINATION ${dayturn_folder})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.TXT ${CMAKE_CURRENT_BINARY_DIR}/CHANGES.TXT
        ${DAYTURN_MANUALS}/windows/DAYTURN.TXT
        ${DAYTURN_MANUALS}/LICENSE.TXT DESTINATION ${dayturn_folder})
install(FILES ${dayturn_sample} DESTINATION ${dayturn_folder} RENAME WEEK.EVT)
