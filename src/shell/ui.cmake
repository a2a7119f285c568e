# The application object and the display check drive
# windows, so they join the ui library rather than core.
target_sources(ui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CApp.cpp ${CMAKE_CURRENT_LIST_DIR}/CApp.h
    ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/DisplayCheck.h
    ${CMAKE_CURRENT_LIST_DIR}/StartupProblem.cpp ${CMAKE_CURRENT_LIST_DIR}/StartupProblem.h
)
