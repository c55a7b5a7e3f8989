# velmoran_add_plugin(<target> <file name> <folder> <sources>...)
# Builds a plug-in as "<folder>/<file name>.so" from the project's own interface
# declarations (src/host/VstAbi.h). Only the entry symbols are exported; no project library
# is linked.
function(velmoran_add_plugin target file_name folder)
  add_library(${target} MODULE ${ARGN} ${CMAKE_SOURCE_DIR}/plugins/common/Entry.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/plugins)
  target_link_options(${target} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/plugins/common/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/plugins/common/exports.map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
