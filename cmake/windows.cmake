# The Windows targets, included by the top-level CMakeLists.txt in the mingw-w64 cross build
# (cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake). No SDL, no libpng, no
# GoogleTest: the show on its Win32 backend, the tools that need nothing but the show's
# libraries, and a test build of the show that fails on demand.

# The Win32 backend: the window, DirectDraw and DirectSound. dxguid holds the interface
# ids, winmm the timer resolution.
file(GLOB TRELVIN_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32*.cpp)
add_library(trelvin_win32 STATIC ${TRELVIN_WIN32_SOURCES})
target_link_libraries(trelvin_win32 PUBLIC trelvin_platform ddraw dsound dxguid user32 gdi32 winmm)

# The show: a GUI program (no console window), trelvin.exe, with its icon and version
# resource (mingw's windres, named by the toolchain file).
enable_language(RC)
set(TRELVIN_ICO ${CMAKE_SOURCE_DIR}/packaging/icons/trelvin.ico)
configure_file(${CMAKE_SOURCE_DIR}/packaging/trelvin.rc.in ${CMAKE_BINARY_DIR}/trelvin.rc @ONLY)
add_executable(trelvin WIN32 src/win_main.cpp ${CMAKE_BINARY_DIR}/trelvin.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/trelvin.rc APPEND PROPERTY OBJECT_DEPENDS ${TRELVIN_ICO})
target_include_directories(trelvin PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(trelvin PRIVATE trelvin_show trelvin_win32 trelvin_version)

# What the tools share (tools/common), without the pictures from PNG files (libpng).
file(GLOB TRELVIN_TOOL_COMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/common/*.cpp)
list(FILTER TRELVIN_TOOL_COMMON_SOURCES EXCLUDE REGEX "/tools/common/picture_source\\.cpp$")
add_library(trelvin_tool_common STATIC ${TRELVIN_TOOL_COMMON_SOURCES})
target_include_directories(trelvin_tool_common PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(trelvin_tool_common PUBLIC trelvin_core trelvin_version)

# Tools that build unchanged. Those reading or writing PNG files (libpng), trelvin-capture
# and trelvin-flashcheck (FFmpeg) and xm-compare (POSIX processes) stay on Linux.
set(TRELVIN_LINUX_ONLY_TOOLS picture-pack trelvin-frames xm-compare trelvin-capture
    trelvin-flashcheck)
file(GLOB TRELVIN_TOOL_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${TRELVIN_TOOL_DIRS})
  get_filename_component(tool ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT tool IN_LIST TRELVIN_LINUX_ONLY_TOOLS AND NOT tool STREQUAL "common")
    file(GLOB tool_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(tool_sources)
      add_executable(${tool} ${tool_sources})
      target_link_libraries(${tool} PRIVATE trelvin_tool_common)
    endif()
  endif()
endforeach()

# The show with failures on demand, for the tests under Wine (tests/wine): a console
# program, so that what it notes reaches the test.
option(TRELVIN_WIN_TEST_BUILDS "Build the fault-injecting test build of the show" ON)
if(TRELVIN_WIN_TEST_BUILDS)
  add_executable(trelvin-faults ${CMAKE_SOURCE_DIR}/tests/wine/fault_show.cpp)
  target_include_directories(trelvin-faults PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(trelvin-faults PRIVATE trelvin_show trelvin_win32)
endif()
