# vantrel_windows_resources(TARGET DESCRIPTION): compiles the icon and the
# version block (the project's version, the company, what the program is, its
# file name) into a Windows executable.
function(vantrel_windows_resources target description)
    if(NOT WIN32)
        return()
    endif()
    set(VANTREL_RC_ICON ${PROJECT_SOURCE_DIR}/resources/vantrel-windows.ico)
    set(VANTREL_RC_DESCRIPTION ${description})
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(VANTREL_RC_INTERNAL_NAME ${output_name})
    set(VANTREL_RC_FILE_NAME ${output_name}.exe)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/vantrel.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # windres reads the icon when it compiles the script.
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${VANTREL_RC_ICON})
endfunction()

# The installer's script takes the same version and company from a file of
# defines written here (scripts/windows.sh hands it to makensis).
if(WIN32)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/product.nsh.in
        ${PROJECT_BINARY_DIR}/product.nsh @ONLY)
endif()
