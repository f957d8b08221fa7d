# How the parts are installed: shared libraries with a version and a SONAME, their public
# headers under <includedir>/corvane (so that <vcl/Forms.h> and <connection/SQLConnect.h> read
# the same as in the tree), and one export set that the package configuration loads.

set(CORVANE_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/corvane)
set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
# The SMB browse helper's folder, and the way from the library folder to it: the library looks
# there first, whatever the library folder is (lib, lib64 or lib/<multiarch>).
set(CORVANE_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/corvane)
file(RELATIVE_PATH CORVANE_HELPER_FROM_LIBDIR /${CMAKE_INSTALL_LIBDIR} /${CORVANE_LIBEXEC_DIR})

# corvane_library(TARGET EXPORT_NAME NAME HEADERS_IN FOLDER HEADERS h...)
# Names the library libcorvane-<target>.so.<version>, installs it with its headers into
# <includedir>/corvane/FOLDER and adds it to the export set as Corvane::NAME.
function(corvane_library target)
  cmake_parse_arguments(arg "" "EXPORT_NAME;HEADERS_IN" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME corvane-${target}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    EXPORT_NAME ${arg_EXPORT_NAME})
  add_library(Corvane::${arg_EXPORT_NAME} ALIAS ${target})
  install(TARGETS ${target} EXPORT CorvaneTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Corvane NAMELINK_COMPONENT Corvane
    INCLUDES DESTINATION ${CORVANE_INCLUDE_DIR})
  install(FILES ${arg_HEADERS} DESTINATION ${CORVANE_INCLUDE_DIR}/${arg_HEADERS_IN}
    COMPONENT Corvane)
endfunction()

# corvane_tool(TARGET NAME): a program for a person, installed as NAME into <bindir>.
function(corvane_tool target name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Corvane)
endfunction()
