# sarnovi_asan_runtime(VAR): the path of the compiler's shared ASan runtime, for
# tests whose program is not instrumented (the JVM, the Python interpreter) and
# must load it first through LD_PRELOAD.
function(sarnovi_asan_runtime var)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_rt libclang_rt.asan-x86_64.so)
  else()
    set(_rt libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_rt}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${_path}" PARENT_SCOPE)
endfunction()
