# vantrel_windows_resources(TARGET): compiles the icon and the version block
# (the project's version, the target's file name) into a Windows executable.
function(vantrel_windows_resources target)
    if(NOT WIN32)
        return()
    endif()
    set(VANTREL_RC_ICON ${PROJECT_SOURCE_DIR}/resources/vantrel-windows.ico)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(VANTREL_RC_FILE_NAME ${output_name}.exe)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/vantrel.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # windres reads the icon when it compiles the script.
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${VANTREL_RC_ICON})
endfunction()
