# vistrel_add_test(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...])
# One QtTest executable, registered with CTest. Times are tested in a fixed zone.
function(vistrel_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test vistrel_options ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        VISTREL_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        VISTREL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    # Under the sanitizers: Qt's own allocations and thread teardown suppressed (tests/sanitizers), whole stacks so
    # the leak suppressions match, stack traces for UBSan. A test's own ENV comes last and wins.
    # Remembered folders and window places go to a folder of the test's own, never into the user's settings.
    set(_env "QT_QPA_PLATFORM=offscreen" "TZ=CST-8" "XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-config")
    if("address" IN_LIST VISTREL_SANITIZE)
        list(APPEND _env "ASAN_OPTIONS=fast_unwind_on_malloc=0"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
    endif()
    if("undefined" IN_LIST VISTREL_SANITIZE)
        list(APPEND _env "UBSAN_OPTIONS=print_stacktrace=1")
    endif()
    if("thread" IN_LIST VISTREL_SANITIZE)
        # Qt and the C library are not instrumented: their own locking is invisible, so what their interceptor
        # calls (allocations, copies) touch is not checked; our code's accesses all are.
        # GCC 12's runtime takes a thread's dynamic TLS block (a loaded module's) at 16 bytes past a page for an old
        # glibc's mmap'ed one and reads its size from the bytes in front: on the heap of glibc 2.36 those are
        # another allocation's, and now and then the size is terabytes, which kills the test. The blocks come from
        # malloc now, whose shadow the runtime resets anyway: it need not watch __tls_get_addr.
        list(APPEND _env
            "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan-qt.supp:ignore_noninstrumented_modules=1:intercept_tls_get_addr=0")
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${_env};${T_ENV}")
endfunction()
