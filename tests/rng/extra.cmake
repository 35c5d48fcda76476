# The variate tests watch for raised conditions and hardware traps with the
# probe the special-function tests use.
target_sources(test_${dir} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/specfun/condition_probe.cpp)
