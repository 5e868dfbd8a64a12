# corvane_add_test(<target> LABEL <area> SOURCES ... [LIBS ...] [FIXTURES ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable, its tests discovered into CTest with the area label, run offscreen.
function(corvane_add_test target)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${target} ${T_SOURCES})
    target_link_libraries(${target} PRIVATE corvane_testmain ${T_LIBS})
    set(env
        QT_QPA_PLATFORM=offscreen
        QTWEBENGINE_DISABLE_SANDBOX=1
        CORVANE_TEST_STATE=${CMAKE_BINARY_DIR}/test-state
        ${T_ENV})
    set(props LABELS ${T_LABEL} ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(T_FIXTURES)
        list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${props})
endfunction()
