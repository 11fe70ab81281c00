# One folder, one build target. sarnovi_layer(<folder> SOURCES ... [DEPS <folder>...])
# makes the object library sarnovi_<folder> from the folder's sources.
#
# Library code includes headers by folder ("pcm/pcm.h"), and no library target
# sees the project root. Each folder instead gets an include root of its own in
# the build tree, layers/<folder>/, holding one link, <folder> -> the source
# folder; a target sees its own root and, through DEPS, the roots of the folders
# below it. An include that runs the wrong way (pcm including "session/...") or
# into tests/ or tools/ finds no such file and fails the build.
#
# The shared object and the static library are both made from the objects of
# every layer (SARNOVI_LAYERS, in dependency order).
function(sarnovi_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "SOURCES;DEPS")
  set(_t sarnovi_${folder})
  add_library(${_t} OBJECT ${L_SOURCES})
  set(_root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${_root})
  # Made again at every configure, so that a moved source tree is followed.
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${_root}/${folder} SYMBOLIC)
  target_include_directories(${_t} PUBLIC ${_root})
  foreach(_d IN LISTS L_DEPS)
    if(NOT TARGET sarnovi_${_d})
      message(FATAL_ERROR "layer ${folder}: its dependency ${_d} must be added first")
    endif()
    target_link_libraries(${_t} PUBLIC sarnovi_${_d})
  endforeach()
  set_target_properties(${_t} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                         VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY SARNOVI_LAYERS ${_t})
endfunction()

# $<TARGET_OBJECTS:...> of every layer added so far, into <var>.
function(sarnovi_layer_objects var)
  get_property(_layers GLOBAL PROPERTY SARNOVI_LAYERS)
  set(_objs "")
  foreach(_t IN LISTS _layers)
    list(APPEND _objs $<TARGET_OBJECTS:${_t}>)
  endforeach()
  set(${var} ${_objs} PARENT_SCOPE)
endfunction()
