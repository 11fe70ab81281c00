# sarnovi_avx2_build(<target> <avx2 source> <dispatching source> <definition>)
# On x86-64: adds <avx2 source>, compiled with -mavx2 -mfma, to <target> and
# defines <definition>=1 in <dispatching source>, which chooses that build at
# run time where the CPU has both (the baseline build everywhere else).
function(sarnovi_avx2_build target avx2_source dispatcher definition)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_sources(${target} PRIVATE ${avx2_source})
    set_source_files_properties(${avx2_source} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
    set_source_files_properties(${dispatcher} PROPERTIES COMPILE_DEFINITIONS "${definition}=1")
  endif()
endfunction()
