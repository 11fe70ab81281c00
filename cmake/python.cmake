# sarnovi_find_python(<var> <module>...): sets <var> to a python3 that imports
# every <module> (python3 on the PATH first, then the system's /usr/bin/python3,
# which carries Debian's python3-numpy and python3-scipy), or to "" when none
# does. The oracle scripts of the tests run with it.
function(sarnovi_find_python var)
  set(_imports "")
  foreach(_m IN LISTS ARGN)
    string(APPEND _imports "import ${_m}; ")
  endforeach()
  set(${var} "" PARENT_SCOPE)
  foreach(_cand python3 /usr/bin/python3)
    find_program(_sarnovi_py NAMES ${_cand} NO_CACHE)
    if(_sarnovi_py)
      execute_process(COMMAND ${_sarnovi_py} -c "${_imports}"
                      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
      if(_rc EQUAL 0)
        set(${var} ${_sarnovi_py} PARENT_SCOPE)
        return()
      endif()
    endif()
    unset(_sarnovi_py)
  endforeach()
endfunction()
