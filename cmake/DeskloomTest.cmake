# deskloom_add_test(<name> SOURCES <files...> LIBS <targets...> [QT | QTMAIN] [ENV <VAR=value...>]
#                   [LABELS <labels...>] [TIMEOUT <seconds>])
# One test executable per area. GoogleTest by default; QT uses Qt Test instead;
# QTMAIN runs GoogleTest inside a QApplication (for code that needs an event loop).
function(deskloom_add_test name)
    cmake_parse_arguments(T "QT;QTMAIN" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(T_QT)
        target_link_libraries(${name} PRIVATE Qt6::Test)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    elseif(T_QTMAIN)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/GTestQtMain.cpp)
        target_link_libraries(${name} PRIVATE GTest::gtest Qt6::Widgets)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
        # The live tests share the test servers' accounts: xrdp hands a
        # user's session to the newest client, so two of them at once would
        # take each other's sessions away.
        if("live" IN_LIST T_LABELS)
            set_tests_properties(${name} PROPERTIES RESOURCE_LOCK rdp_test_servers)
        endif()
    endif()
endfunction()
