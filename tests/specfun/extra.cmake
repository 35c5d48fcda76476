# The lanes test compiles the exponential's vector source as the library is
# compiled, to see that the compiler has nothing to say about it.
string(JOIN " " _qx_library_flags ${QX_COMMON_FLAGS})
target_compile_definitions(test_specfun PRIVATE QX_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
                           QX_LIBRARY_CXX_FLAGS="-std=c++20 ${_qx_library_flags}" QX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
