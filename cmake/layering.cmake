# The layering check: a target reaches the headers of its own layer and of the layers it links,
# nothing else. Here the link graph is written out (layering/targets.txt in the build tree, one
# line a target: name, folder, own layer, layers it may include, what it links itself);
# scripts/check_layering.py holds it against its layer graph and compiles probes with each
# target's own flags from compile_commands.json.

# A layer is a top-level folder with include/larkspan/<folder>/.
function(larkspan_layer_of target out_var)
  set(${out_var} "" PARENT_SCOPE)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  cmake_path(GET dir FILENAME name)
  cmake_path(GET dir PARENT_PATH parent)
  if(parent STREQUAL PROJECT_SOURCE_DIR AND IS_DIRECTORY "${dir}/include/larkspan/${name}")
    set(${out_var} ${name} PARENT_SCOPE)
  endif()
endfunction()

function(larkspan_collect_targets dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    larkspan_collect_targets(${subdir} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Layers whose include dirs reach `target`: what it links, then what those link PUBLIC or
# INTERFACE (a PRIVATE dependency of a static library is only $<LINK_ONLY:...> to its users).
function(larkspan_reached_layers target out_var)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(layers "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${dep}" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    larkspan_layer_of(${dep} layer)
    if(layer)
      list(APPEND layers ${layer})
    endif()
    get_target_property(interface ${dep} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES layers)
  set(${out_var} ${layers} PARENT_SCOPE)
endfunction()

# What `target` links itself, each as <layer>:<visibility> (a layer's target) or
# <target>:<visibility>; PUBLIC when its users are given it too.
function(larkspan_direct_links target out_var)
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(dep ${direct})
    if(NOT TARGET "${dep}")
      continue()
    endif()
    larkspan_layer_of(${dep} name)
    if(NOT name)
      set(name ${dep})
    endif()
    if(dep IN_LIST interface)
      list(APPEND links "${name}:PUBLIC")
    else()
      list(APPEND links "${name}:PRIVATE")
    endif()
  endforeach()
  set(${out_var} ${links} PARENT_SCOPE)
endfunction()

function(larkspan_add_layering_check)
  larkspan_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(manifest "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    larkspan_layer_of(${target} own)
    larkspan_reached_layers(${target} reached)
    list(APPEND reached ${own})
    list(JOIN reached "," reached_text)
    larkspan_direct_links(${target} links)
    list(JOIN links "," links_text)
    if(NOT own)
      set(own "-")
    endif()
    string(APPEND manifest "${target}\t${dir}\t${own}\t${reached_text}\t${links_text}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layering/targets.txt "${manifest}")
  add_test(NAME layering
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layering.py
                   ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(layering PROPERTIES TIMEOUT 120)
  # The check itself: it refuses a copy of the sources, or of this build's link graph, with one
  # fault put in.
  add_test(NAME layering_check
           COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider
                   ${PROJECT_SOURCE_DIR}/tests/layering)
  set_tests_properties(layering_check PROPERTIES TIMEOUT 600
                       ENVIRONMENT LARKSPAN_BUILD_DIR=${PROJECT_BINARY_DIR})
endfunction()
