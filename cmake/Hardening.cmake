# The hardening every build of the program gets, for the directory that includes this file
# and those below it: a stack protector on every function with an array or an address
# taken, stack clash protection, control-flow protection (CET: indirect branch tracking and
# shadow stacks, on x86), position-independent executables, and full RELRO (the relocations
# done at start, then read-only). _FORTIFY_SOURCE=2 only where the build optimises (it needs
# the optimiser to know the sizes) and no sanitizer stands in for the C library's checks.
# tools/check-hardening checks the binaries for it. Sets KORTEL_HARDENING_FORTIFY to
# whether optimised builds of this configuration get _FORTIFY_SOURCE.
include_guard(DIRECTORY)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KORTEL_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        add_compile_options(${flag})
    endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

set(KORTEL_HARDENING_FORTIFY ON)
if(KORTEL_SANITIZE)
    set(KORTEL_HARDENING_FORTIFY OFF)
endif()
if(KORTEL_HARDENING_FORTIFY)
    # Replaces a level the environment's flags may have set.
    add_compile_options(
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
