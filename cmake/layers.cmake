# The library's layers. Every source includes headers by their path from the
# top of the tree ("engine/records/instance.h"). A layer's code is compiled
# with one include root of its own: a directory in the build tree holding a
# link to each header of the layer's folders (a folder's own headers only,
# not those of its sub-folders, which may be a layer of their own), and the
# roots of the layers it stands on, nothing else. An include of a header from
# a layer above therefore names a file that is not there, and the build stops.
#
# qx_layer(<name> FOLDERS <folder>... [ON <layer>...] [ROOT_ONLY])
#   qxvela_<name>_root     the include root: an interface library that also
#                          hands on the roots of the layers below
#   qxvela_<name>          the objects of the folders' sources (not with
#                          ROOT_ONLY, for a library built on its own)
#   qxvela_<name>_headers  every header of the folders compiled on its own
#                          with the layer's roots, so that a header no source
#                          of its layer includes is held to the order too
# QX_LAYERS collects the layers with objects in the order they are declared,
# QX_HEADER_CHECKS the header targets.

set(QX_LAYERS "")
set(QX_HEADER_CHECKS "")

function(qx_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ROOT_ONLY" "" "FOLDERS;ON")
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  set(sources "")
  set(headers "")
  # The root is made afresh at every configure, so that a header moved or
  # removed leaves no link behind.
  file(REMOVE_RECURSE ${root})
  foreach(folder ${arg_FOLDERS})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB _hdrs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    foreach(header ${_hdrs})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
    list(APPEND sources ${_srcs})
    list(APPEND headers ${_hdrs})
  endforeach()

  add_library(qxvela_${name}_root INTERFACE)
  target_include_directories(qxvela_${name}_root INTERFACE ${root})
  target_link_libraries(qxvela_${name}_root INTERFACE qxvela_headers)
  foreach(below ${arg_ON})
    target_link_libraries(qxvela_${name}_root INTERFACE qxvela_${below}_root)
  endforeach()

  if(NOT arg_ROOT_ONLY)
    add_library(qxvela_${name} OBJECT ${sources})
    target_link_libraries(qxvela_${name} PRIVATE qxvela_${name}_root)
    set_target_properties(qxvela_${name} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      C_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(qxvela_${name} PRIVATE -fno-exceptions -fno-rtti)
    set(QX_LAYERS ${QX_LAYERS} ${name} PARENT_SCOPE)
  endif()

  set(checks "")
  foreach(header ${headers})
    set(check ${CMAKE_BINARY_DIR}/layer_checks/${name}/${header}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(qxvela_${name}_headers OBJECT ${checks})
    target_link_libraries(qxvela_${name}_headers PRIVATE qxvela_${name}_root)
    if(NOT arg_ROOT_ONLY)
      target_compile_options(qxvela_${name}_headers PRIVATE -fno-exceptions -fno-rtti)
    endif()
    set(QX_HEADER_CHECKS ${QX_HEADER_CHECKS} qxvela_${name}_headers PARENT_SCOPE)
  endif()
endfunction()
