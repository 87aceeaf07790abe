# vantrel_windows_resources(TARGET DESCRIPTION [CONSOLE]): compiles the icon,
# the version block (the project's version, the company, what the program is,
# its file name) and the application manifest into a Windows executable; a
# CONSOLE program's manifest also asks for UTF-8 as its active code page, so
# that what it reads and writes in the console's narrow calls is UTF-8.
function(vantrel_windows_resources target description)
    cmake_parse_arguments(ARG "CONSOLE" "" "" ${ARGN})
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
    set(VANTREL_RC_WINDOWS_SETTINGS "")
    if(ARG_CONSOLE)
        set(VANTREL_RC_WINDOWS_SETTINGS "
  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">
    <windowsSettings>
      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>
    </windowsSettings>
  </application>")
    endif()
    set(VANTREL_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/resources/vantrel.manifest.in ${VANTREL_RC_MANIFEST} @ONLY)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/vantrel.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # windres reads the icon when it compiles the script.
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${VANTREL_RC_ICON} ${VANTREL_RC_MANIFEST})
endfunction()

# The installer's script takes the same version and company from a file of
# defines written here (scripts/windows.sh hands it to makensis).
if(WIN32)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/product.nsh.in
        ${PROJECT_BINARY_DIR}/product.nsh @ONLY)
endif()
