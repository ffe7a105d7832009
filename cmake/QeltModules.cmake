# The kinds of things the build makes, one function each, so every module of a kind is built the
# same way: the engine library, a renderer plug-in, a program, a tool, and the static libraries of
# the subsystems they are made of; and what the program qelt_viewer carries in its "DLLS" package.
#
# Rules these functions hold:
#   - Shared libraries are named as the deliverables are ("qeltview.so", "plinth_gl.so": no "lib"
#     prefix, ".so"), because they are loaded by those names. By default they land in the top of
#     the build folder, beside qelt_viewer, where the engine finds its plug-ins.
#   - Symbols are hidden (set for the whole project) and shared libraries link with -Bsymbolic:
#     only the exports are visible, and each module binds to its own copy of the shared code, so
#     singletons of different modules meet only through the process pointers.
#   - Subsystem libraries are linked whole (--whole-archive) into every module these functions
#     make, whether the module names them or gets them through another library. Every module
#     registers its shell commands, variables, groups, component types and event types from
#     static initialisers; linked whole, a file that only registers is never dropped. Test
#     programs link them as ordinary static libraries: linked whole, a test program would make
#     the process-wide services (the event dispatcher, through the event types it registers)
#     before the engine library it loads.
#   - A renderer plug-in is compiled with QELT_RENDERER_PLUGIN=1 and carries core/plugin_role.cpp,
#     which makes the module a plug-in (it uses the engine's shared services and makes none of its
#     own) before any other static initialiser of the module runs.
#   - qelt_viewer carries every library named with CARRIED (or qelt_viewer_carries) in its "DLLS"
#     package, packed and attached after each link of the program.
#
# A new subsystem library (scene/, index/, input/), in scene/CMakeLists.txt:
#     qelt_add_subsystem_library(qelt_scene
#         SOURCES scene.cpp segment.cpp segment_mesh.cpp
#         PUBLIC qelt_render qelt_shell qelt_core)
# then add `add_subdirectory(scene)` to the top CMakeLists.txt and qelt_scene to the LIBRARIES of
# qeltview in viewer/CMakeLists.txt. Nothing else: its registrations reach the engine.
#
# A new renderer plug-in (plugins/gl/ making plinth_gl.so), in plugins/gl/CMakeLists.txt:
#     qelt_add_renderer_plugin(plinth_gl
#         SOURCES renderer_gl.cpp effect_interpreter.cpp texture_manager_gl.cpp
#         LIBRARIES qelt_render qelt_platform_gl
#         CARRIED)
# It links its own copies of the render and core pieces and no other deliverable; the windowing
# it needs comes from qelt_platform_gl (EGL context and surfaces), never from the window system.
#
# The functions:
#   qelt_add_subsystem_library(<name> SOURCES <files> [PUBLIC <libs>] [PRIVATE <libs>]
#                              [ALWAYS_WHOLE])
#   qelt_add_engine_library(<target> SOURCES <files> LIBRARIES <libs>
#                           [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>] [CARRIED])
#   qelt_add_renderer_plugin(<target> SOURCES <files> LIBRARIES <libs>
#                            [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>] [CARRIED])
#   qelt_add_shared_module(<target> SOURCES <files> [LIBRARIES <libs>]
#                          [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>])
#       a shared library of neither role (test fixtures loaded by name)
#   qelt_add_program(<target> SOURCES <files> LIBRARIES <libs> [CARRIES_LIBRARIES])
#   qelt_add_tool(<target> SOURCES <files> LIBRARIES <libs> [OUTPUT_NAME <name>])
#   qelt_viewer_carries(<target>)
# The target property QELT_LINK_WHOLE, set by these functions, asks for whole linking; the test
# that shows what it prevents turns it off on one module.

define_property(GLOBAL PROPERTY QELT_VIEWER_CARRIES
    BRIEF_DOCS "Targets whose files qelt_viewer carries in its DLLS package")
define_property(GLOBAL PROPERTY QELT_CARRYING_PROGRAM
    BRIEF_DOCS "The program that carries the DLLS package")

# ---- subsystem libraries ------------------------------------------------------------------------

function(qelt_add_subsystem_library name)
    cmake_parse_arguments(ARG "ALWAYS_WHOLE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    if(ARG_PUBLIC)
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    endif()
    if(ARG_PRIVATE)
        target_link_libraries(${name} PRIVATE ${ARG_PRIVATE})
    endif()
    # Whole linking travels with the library as a usage requirement: a module that asks for it
    # (QELT_LINK_WHOLE) loads all members first, directly or through other libraries; the plain
    # mentions of the archive later on the line then add nothing, so nothing is defined twice.
    # ALWAYS_WHOLE: in every program and shared library, test programs too, for a library whose
    # registrations make no process-wide service (the window system's message-box presenter).
    set(whole "SHELL:-Wl,--whole-archive $<TARGET_FILE:${name}> -Wl,--no-whole-archive")
    if(ARG_ALWAYS_WHOLE)
        target_link_options(${name} INTERFACE "${whole}")
    else()
        target_link_options(${name} INTERFACE
            "$<$<BOOL:$<TARGET_PROPERTY:QELT_LINK_WHOLE>>:${whole}>")
    endif()
endfunction()

# ---- shared libraries ---------------------------------------------------------------------------

function(qelt_add_shared_module target)
    cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    if(ARG_LIBRARIES)
        target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    endif()
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
    if(NOT ARG_OUTPUT_NAME)
        set(ARG_OUTPUT_NAME ${target})
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX ".so" OUTPUT_NAME ${ARG_OUTPUT_NAME}
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
        QELT_LINK_WHOLE ON)
endfunction()

function(qelt_add_engine_library target)
    cmake_parse_arguments(ARG "CARRIED" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
    qelt_add_shared_module(${target} SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES}
        OUTPUT_NAME "${ARG_OUTPUT_NAME}" OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
    target_compile_definitions(${target} PRIVATE QELT_ENGINE_LIBRARY=1)
    if(ARG_CARRIED)
        qelt_viewer_carries(${target})
    endif()
endfunction()

function(qelt_add_renderer_plugin target)
    cmake_parse_arguments(ARG "CARRIED" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
    qelt_add_shared_module(${target}
        SOURCES ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/core/plugin_role.cpp
        LIBRARIES ${ARG_LIBRARIES}
        OUTPUT_NAME "${ARG_OUTPUT_NAME}" OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
    target_compile_definitions(${target} PRIVATE QELT_RENDERER_PLUGIN=1)
    if(ARG_CARRIED)
        qelt_viewer_carries(${target})
    endif()
endfunction()

# ---- programs and tools -------------------------------------------------------------------------

function(qelt_add_program target)
    cmake_parse_arguments(ARG "CARRIES_LIBRARIES" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR} QELT_LINK_WHOLE ON)
    if(NOT ARG_CARRIES_LIBRARIES)
        return()
    endif()
    # After each link the libraries are packed with qelt_pack and attached as "DLLS"; the list is
    # filled in when the whole build is known (see _qelt_finish_modules).
    set_property(GLOBAL PROPERTY QELT_CARRYING_PROGRAM ${target})
    add_dependencies(${target} qelt_pack)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -DQELT_PACK=$<TARGET_FILE:qelt_pack>
            -DPROGRAM=$<TARGET_FILE:${target}>
            -DPACKAGE=${CMAKE_CURRENT_BINARY_DIR}/dlls.pkg
            "-DLIBRARIES=$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},QELT_DLLS>>,|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/AttachViewerLibraries.cmake
        COMMENT "Attaching the DLLS package to ${target}"
        VERBATIM)
endfunction()

function(qelt_add_tool target)
    cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    set_target_properties(${target} PROPERTIES QELT_LINK_WHOLE ON)
    if(ARG_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
    endif()
endfunction()

# The libraries qelt_viewer carries in its "DLLS" package. May be called before the program exists.
function(qelt_viewer_carries target)
    set_property(GLOBAL APPEND PROPERTY QELT_VIEWER_CARRIES ${target})
endfunction()

# ---- finishing, once every target of the build exists -------------------------------------------

function(_qelt_finish_modules)
    get_property(program GLOBAL PROPERTY QELT_CARRYING_PROGRAM)
    get_property(carried GLOBAL PROPERTY QELT_VIEWER_CARRIES)
    if(program)
        foreach(library IN LISTS carried)
            set_property(TARGET ${program} APPEND PROPERTY QELT_DLLS "$<TARGET_FILE:${library}>")
            add_dependencies(${program} ${library})
            # The package is attached after the program's link: a changed library must relink
            # the program, or it would keep carrying the old one.
            set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${library}>")
        endforeach()
    endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _qelt_finish_modules)
