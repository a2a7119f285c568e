# The import dialog and the sink that binds the import to the store and the
# main window drive windows, so they join the ui library rather than core.
target_sources(ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CImportDataDlg.cpp ${CMAKE_CURRENT_LIST_DIR}/CImportDataDlg.h
    ${CMAKE_CURRENT_LIST_DIR}/CMigratePage.cpp ${CMAKE_CURRENT_LIST_DIR}/CMigratePage.h
    ${CMAKE_CURRENT_LIST_DIR}/DetachedTask.h ${CMAKE_CURRENT_LIST_DIR}/ImportFolders.h
    ${CMAKE_CURRENT_LIST_DIR}/ImportDialogSink.cpp ${CMAKE_CURRENT_LIST_DIR}/ImportDialogSink.h
)
