# The library's layers. Every source includes headers by their path from the
# top of the tree ("engine/records/instance.h"). A layer's code is compiled
# with one include root of its own: a directory in the build tree holding a
# link to each header and source of the layer's folders (a folder's own files
# only, not those of its sub-folders, which may be a layer of their own), and
# the roots of the layers it stands on, nothing else. The sources are
# compiled through their links, so that even an include relative to the
# source's own folder ("../fit/x.h", "bootstrap/x.h") looks only among the
# layer's links. An include of a header from a layer above therefore names a
# file that is not there, and the build stops; an include path that climbs
# with ".." is refused before the layer compiles, so no path can reach round
# to another layer's root.
#
# qx_layer(<name> FOLDERS <folder>... [ON <layer>...] [ROOT_ONLY])
#   qxvela_<name>_root     the include root: an interface library that also
#                          hands on the roots of the layers below
#   qxvela_<name>          the objects of the folders' sources (not with
#                          ROOT_ONLY, for a library built on its own; its
#                          sources, through their links, are then in
#                          QX_LAYER_SOURCES_<name>)
#   qxvela_<name>_headers  every header of the folders compiled on its own
#                          with the layer's roots, so that a header no source
#                          of its layer includes is held to the order too
#   qxvela_<name>_links    (layers with objects) the layer's objects and those
#                          of every layer below it linked into one shared
#                          object that must leave no symbol undefined: a call
#                          into a layer above through a prototype of its own
#                          does not link
# QX_LAYERS collects the layers with objects in the order they are declared,
# QX_HEADER_CHECKS the header and link targets.
#
# qx_layers_check() ends the table: every source and header under the
# folders the layers name belongs to exactly one layer, or the configure step
# stops (a file in a sub-folder no layer names would not be compiled at all).

set(QX_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QX_LAYERS "")
set(QX_HEADER_CHECKS "")
set(QX_LAYER_FOLDERS "")

function(qx_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ROOT_ONLY" "" "FOLDERS;ON")
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  set(sources "")
  set(headers "")
  set(files "")
  # The root is made afresh at every configure, so that a file moved or
  # removed leaves no link behind.
  file(REMOVE_RECURSE ${root})
  foreach(folder ${arg_FOLDERS})
    if(folder IN_LIST QX_LAYER_FOLDERS)
      message(FATAL_ERROR "layer ${name}: the folder ${folder} already belongs to another layer")
    endif()
    list(APPEND QX_LAYER_FOLDERS ${folder})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB _srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB _hdrs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(file ${_srcs} ${_hdrs})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${file} ${root}/${file} SYMBOLIC)
      list(APPEND files ${CMAKE_SOURCE_DIR}/${file})
    endforeach()
    foreach(src ${_srcs})
      list(APPEND sources ${root}/${src})
    endforeach()
    list(APPEND headers ${_hdrs})
  endforeach()
  set(QX_LAYER_FOLDERS ${QX_LAYER_FOLDERS} PARENT_SCOPE)

  add_library(qxvela_${name}_root INTERFACE)
  target_include_directories(qxvela_${name}_root INTERFACE ${root})
  target_link_libraries(qxvela_${name}_root INTERFACE qxvela_headers)
  set(below_all "")
  foreach(below ${arg_ON})
    target_link_libraries(qxvela_${name}_root INTERFACE qxvela_${below}_root)
    get_property(below_layers GLOBAL PROPERTY QX_LAYER_BELOW_${below})
    list(APPEND below_all ${below} ${below_layers})
  endforeach()
  list(REMOVE_DUPLICATES below_all)
  set_property(GLOBAL PROPERTY QX_LAYER_BELOW_${name} ${below_all})

  # No include path climbs out of its folder with "..": checked at every
  # build in which one of the layer's files changed.
  set(stamp ${CMAKE_BINARY_DIR}/layer_checks/${name}.includes)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -D LAYER=${name} -D STAMP=${stamp} -P ${QX_LAYERS_DIR}/layer_includes.cmake ${files}
    DEPENDS ${files} ${QX_LAYERS_DIR}/layer_includes.cmake
    COMMENT "Checking the include paths of layer ${name}" VERBATIM)
  add_custom_target(qxvela_${name}_includes DEPENDS ${stamp})

  if(arg_ROOT_ONLY)
    set(QX_LAYER_SOURCES_${name} ${sources} PARENT_SCOPE)
  else()
    add_library(qxvela_${name} OBJECT ${sources})
    target_link_libraries(qxvela_${name} PRIVATE qxvela_${name}_root)
    set_target_properties(qxvela_${name} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      C_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(qxvela_${name} PRIVATE -fno-exceptions -fno-rtti)
    add_dependencies(qxvela_${name} qxvela_${name}_includes)
    set(QX_LAYERS ${QX_LAYERS} ${name} PARENT_SCOPE)

    set(objects $<TARGET_OBJECTS:qxvela_${name}>)
    foreach(below ${below_all})
      if(TARGET qxvela_${below})
        list(APPEND objects $<TARGET_OBJECTS:qxvela_${below}>)
      endif()
    endforeach()
    add_library(qxvela_${name}_links SHARED EXCLUDE_FROM_ALL ${objects})
    target_link_libraries(qxvela_${name}_links PRIVATE ${BLAS_LIBRARIES} Threads::Threads m)
    target_link_options(qxvela_${name}_links PRIVATE -Wl,--no-undefined)
    set_target_properties(qxvela_${name}_links PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)
    set(link_check qxvela_${name}_links)
  endif()

  set(checks "")
  foreach(header ${headers})
    set(check ${CMAKE_BINARY_DIR}/layer_checks/${name}/${header}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND checks ${check})
  endforeach()
  set(header_checks ${QX_HEADER_CHECKS} ${link_check})
  if(checks)
    add_library(qxvela_${name}_headers OBJECT ${checks})
    target_link_libraries(qxvela_${name}_headers PRIVATE qxvela_${name}_root)
    add_dependencies(qxvela_${name}_headers qxvela_${name}_includes)
    if(NOT arg_ROOT_ONLY)
      target_compile_options(qxvela_${name}_headers PRIVATE -fno-exceptions -fno-rtti)
    endif()
    list(APPEND header_checks qxvela_${name}_headers)
  endif()
  set(QX_HEADER_CHECKS ${header_checks} PARENT_SCOPE)
endfunction()

function(qx_layers_check)
  set(tops "")
  foreach(folder ${QX_LAYER_FOLDERS})
    string(REGEX REPLACE "/.*" "" top ${folder})
    list(APPEND tops ${top})
  endforeach()
  list(REMOVE_DUPLICATES tops)
  set(strays "")
  foreach(top ${tops})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
         ${CMAKE_SOURCE_DIR}/${top}/*.cpp ${CMAKE_SOURCE_DIR}/${top}/*.cc ${CMAKE_SOURCE_DIR}/${top}/*.c
         ${CMAKE_SOURCE_DIR}/${top}/*.h ${CMAKE_SOURCE_DIR}/${top}/*.hpp)
    foreach(file ${files})
      get_filename_component(dir ${file} DIRECTORY)
      get_filename_component(ext ${file} LAST_EXT)
      if(NOT dir IN_LIST QX_LAYER_FOLDERS OR NOT ext MATCHES "^\\.(cpp|h)$")
        list(APPEND strays ${file})
      endif()
    endforeach()
  endforeach()
  if(strays)
    list(JOIN strays "\n  " text)
    message(FATAL_ERROR "These files belong to no layer of cmake/layers.cmake and would not be built "
                        "(a source is a .cpp or .h in a folder a layer names):\n  ${text}")
  endif()
endfunction()
