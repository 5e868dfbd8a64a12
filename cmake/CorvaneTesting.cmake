# corvane_add_test(<target> LABEL <area> SOURCES ... [LIBS ...] [FIXTURES ...] [ENV ...] [TIMEOUT s])
# One GoogleTest executable, its tests discovered into CTest with the area label, run offscreen.
function(corvane_add_test target)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300) # a bound for a hung test, generous for a loaded machine
    endif()
    set(env
        QT_QPA_PLATFORM=offscreen
        QTWEBENGINE_DISABLE_SANDBOX=1
        CORVANE_TEST_STATE=${CMAKE_BINARY_DIR}/test-state
        ${T_ENV})
    # gtest_discover_tests flattens list-valued PROPERTIES (only the first ENVIRONMENT item
    # survived), so the environment is compiled into the executable and set by the test main.
    set(envSource "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cpp")
    set(envItems "")
    foreach(item IN LISTS env)
        string(REPLACE "\\" "\\\\" item "${item}")
        string(REPLACE "\"" "\\\"" item "${item}")
        string(APPEND envItems "    \"${item}\",\n")
    endforeach()
    file(GENERATE OUTPUT "${envSource}"
        CONTENT "extern const char* const corvaneTestEnvironment[] = {\n${envItems}    nullptr};\n")
    add_executable(${target} ${T_SOURCES} "${envSource}")
    target_link_libraries(${target} PRIVATE corvane_testmain ${T_LIBS})
    set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
    list(LENGTH T_FIXTURES fixtureCount)
    if(fixtureCount GREATER 1)
        message(FATAL_ERROR "${target}: gtest_discover_tests keeps only one FIXTURES_REQUIRED item")
    endif()
    if(T_FIXTURES)
        list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        # The names are the tests' own, without printed parameter values (often raw bytes that
        # differ from build to build); value-parameterized suites name their cases.
        NO_PRETTY_VALUES
        # The names are the tests' own, without printed parameter values (often raw bytes that
        # differ from build to build); value-parameterized suites name their cases.
        NO_PRETTY_VALUES
        PROPERTIES ${props})
endfunction()
