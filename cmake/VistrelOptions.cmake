# Warnings, sanitizers and Qt strictness in one place: every target links vistrel_options.
# Tools that only make files during the build (manual pages, icons) link vistrel_warnings alone: run under a
# sanitizer, Qt's own allocations would fail the build.
add_library(vistrel_warnings INTERFACE)
target_compile_options(vistrel_warnings INTERFACE -Wall -Wextra)
if(VISTREL_WERROR)
    target_compile_options(vistrel_warnings INTERFACE -Werror)
endif()
target_compile_definitions(vistrel_warnings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER
    _FILE_OFFSET_BITS=64)
add_library(vistrel_options INTERFACE)
target_link_libraries(vistrel_options INTERFACE vistrel_warnings)

if(VISTREL_FUZZERS)
    if(NOT VISTREL_SANITIZE)
        set(VISTREL_SANITIZE address undefined)
    endif()
    # Coverage for libFuzzer in everything the targets link; the targets themselves add -fsanitize=fuzzer.
    target_compile_options(vistrel_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(VISTREL_SANITIZE)
    list(JOIN VISTREL_SANITIZE "," _vistrel_sanitizers)
    target_compile_options(vistrel_options INTERFACE
        -fsanitize=${_vistrel_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(vistrel_options INTERFACE -fsanitize=${_vistrel_sanitizers})
endif()
