# cmake -D LAYER=<name> -D STAMP=<file> -P layer_includes.cmake <file>...
# Refuses an include path that climbs with "..": a layer's files name every
# header by its path from the top of the tree, and a climbing path could
# reach round to the root of another layer. Touches STAMP when all is well.
set(bad "")
math(EXPR last "${CMAKE_ARGC} - 1")
set(first 0)
foreach(i RANGE ${last})
  if(first)
    file(STRINGS "${CMAKE_ARGV${i}}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*\\.\\.")
    foreach(line ${lines})
      list(APPEND bad "${CMAKE_ARGV${i}}: ${line}")
    endforeach()
  elseif("${CMAKE_ARGV${i}}" MATCHES "layer_includes\\.cmake$")
    set(first 1)
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "layer ${LAYER}: an include path climbs with \"..\"; name the header by its path "
                      "from the top of the tree:\n  ${text}")
endif()
file(TOUCH "${STAMP}")
