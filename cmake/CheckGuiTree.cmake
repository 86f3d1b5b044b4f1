cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=<source root> -P CheckGuiTree.cmake
#   Fails when a file of gui/ other than the window itself (main_window.cpp), the start-up
#   (startup.cpp) and the entry (main.cpp) includes gui/main_window.h: slices reach each other
#   through their own interfaces, never through the window. Tests may build windows.
#   Fails when a slice's file (gui/<name>_slice.h, gui/<name>_slice*.cpp) includes the header of a
#   slice built after it: each is handed only the slices before it (gui/window_context.h), so none
#   calls against the order.
#   Fails when a file of gui/model/, plot/, doa/, streaming/ or doa_post/ (tests included) includes
#   a Qt header: that logic is tested without a QApplication and linked by code that must run
#   without Qt.
set(failures "")
file(GLOB_RECURSE gui_files ${ROOT}/gui/*.h ${ROOT}/gui/*.cpp)
foreach(file IN LISTS gui_files)
    file(RELATIVE_PATH rel ${ROOT} ${file})
    if(rel MATCHES "/tests/" OR rel STREQUAL "gui/main_window.cpp" OR rel STREQUAL "gui/startup.cpp"
       OR rel STREQUAL "gui/main.cpp")
        continue()
    endif()
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]gui/main_window\\.h[\">]")
    if(hits)
        list(APPEND failures "${rel} includes gui/main_window.h (reach the slice you need through its interface)")
    endif()
endforeach()

# The window's order of its slices, lowest first.
set(slice_order panes files render playback devices recorder plugins launchers shell)
foreach(file IN LISTS gui_files)
    file(RELATIVE_PATH rel ${ROOT} ${file})
    get_filename_component(name ${file} NAME)
    if(rel MATCHES "/" AND NOT rel MATCHES "^gui/[^/]+$")
        continue()
    endif()
    if(NOT name MATCHES "^([a-z]+)_slice(_[a-z_]+)?\\.(h|cpp)$")
        continue()
    endif()
    set(own ${CMAKE_MATCH_1})
    list(FIND slice_order ${own} own_at)
    if(own_at EQUAL -1)
        list(APPEND failures "${rel} belongs to a slice the order does not name: ${own}")
        continue()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"gui/[a-z]+_slice\\.h\"")
    foreach(include IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"gui/([a-z]+)_slice\\.h\".*" "\\1" other "${include}")
        list(FIND slice_order ${other} other_at)
        if(other_at GREATER own_at)
            list(APPEND failures "${rel} includes gui/${other}_slice.h, a slice built after the ${own} slice")
        endif()
    endforeach()
endforeach()

set(qt_free_folders gui/model plot doa streaming doa_post)
set(qt_free_globs "")
foreach(folder IN LISTS qt_free_folders)
    list(APPEND qt_free_globs ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
endforeach()
file(GLOB_RECURSE qt_free_files ${qt_free_globs})
foreach(file IN LISTS qt_free_files)
    file(RELATIVE_PATH rel ${ROOT} ${file})
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*[\">])")
    if(hits)
        list(APPEND failures "${rel} includes a Qt header, which this folder never does: ${hits}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
