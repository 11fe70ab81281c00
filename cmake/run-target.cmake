# sarnovi_run_command(<var> <target>): sets <var> to a path that runs the
# executable <target> on this machine, for scripts (Python oracles) that start
# a test program themselves. On the host that is the program itself; in a
# cross build it is a generated wrapper that runs the program under
# CMAKE_CROSSCOMPILING_EMULATOR (qemu-user), because ctest adds the emulator
# only to the commands it starts, not to what those commands start.
function(sarnovi_run_command var target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" _emu)
    set(_wrapper ${CMAKE_CURRENT_BINARY_DIR}/run_${target}.sh)
    file(GENERATE OUTPUT ${_wrapper}
         CONTENT "#!/bin/sh\nexec \"${_emu}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${var} ${_wrapper} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
