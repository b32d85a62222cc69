# Compiler settings shared by every target, and the function that declares a folder of src/.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Fused multiply-adds would make rate control, and so the stream, depend on the compiler.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Werror -ffp-contract=off)

find_package(Threads REQUIRED)

# quarnel_module(<name> SOURCES <file>... DEPENDS <module>...)
#
# Declares the static library quarnel_<name>. A source whose name ends in _ssse3, _sse41 or _avx2 is compiled for that
# instruction set; everything else is compiled for plain x86-64, which includes SSE2.
function(quarnel_module name)
    cmake_parse_arguments(PARSE_ARGV 1 module "" "" "SOURCES;DEPENDS")
    add_library(quarnel_${name} STATIC ${module_SOURCES})
    target_include_directories(quarnel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    list(TRANSFORM module_DEPENDS PREPEND quarnel_)
    target_link_libraries(quarnel_${name} PUBLIC ${module_DEPENDS})
    foreach(source IN LISTS module_SOURCES)
        if(source MATCHES "_ssse3\\.cpp$")
            set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -mssse3)
        elseif(source MATCHES "_sse41\\.cpp$")
            set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -msse4.1)
        elseif(source MATCHES "_avx2\\.cpp$")
            set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -mavx2)
        endif()
    endforeach()
endfunction()
