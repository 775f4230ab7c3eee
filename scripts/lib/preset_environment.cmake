# Prints the value that a preset of CMakePresets.json gives an environment
# variable in its "environment": its own, else that of the presets it
# inherits (the first that names it, depth first, as CMake resolves it).
# The environment of a build or test preset's configure preset is not
# looked at. Fails when none names it. Macros in the value ($env{...},
# ${presetName}) are printed as written.
#
#   cmake -DPRESETS=CMakePresets.json -DKIND=test -DPRESET=asan \
#     -DVARIABLE=ASAN_OPTIONS -P scripts/lib/preset_environment.cmake
#
# KIND is configure, build or test. scripts/lib/common.sh calls it.
cmake_minimum_required(VERSION 3.25)

file(READ "${PRESETS}" presets_json)

# Sets `found` and `value` in the caller from the preset `name` of the kind
# `kind` and its parents.
function(find_in kind name)
  # A function sees its caller's variables: none of them counts here.
  unset(preset)
  set(found FALSE PARENT_SCOPE)
  string(JSON count LENGTH "${presets_json}" "${kind}Presets")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON candidate GET "${presets_json}" "${kind}Presets" ${index} name)
    if(candidate STREQUAL name)
      string(JSON preset GET "${presets_json}" "${kind}Presets" ${index})
      break()
    endif()
  endforeach()
  if(NOT DEFINED preset)
    message(FATAL_ERROR "${PRESETS} has no ${kind} preset \"${name}\"")
  endif()
  string(JSON own ERROR_VARIABLE missing GET "${preset}" environment "${VARIABLE}")
  if(NOT missing)
    set(found TRUE PARENT_SCOPE)
    set(value "${own}" PARENT_SCOPE)
    return()
  endif()
  string(JSON parents_type ERROR_VARIABLE missing TYPE "${preset}" inherits)
  set(parents)
  if(parents_type STREQUAL "STRING")
    string(JSON parents GET "${preset}" inherits)
  elseif(parents_type STREQUAL "ARRAY")
    string(JSON parent_count LENGTH "${preset}" inherits)
    math(EXPR last "${parent_count} - 1")
    foreach(index RANGE ${last})
      string(JSON parent GET "${preset}" inherits ${index})
      list(APPEND parents "${parent}")
    endforeach()
  endif()
  foreach(parent IN LISTS parents)
    find_in(${kind} "${parent}")
    if(found)
      set(found TRUE PARENT_SCOPE)
      set(value "${value}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

find_in(${KIND} "${PRESET}")
if(NOT found)
  message(FATAL_ERROR "the ${KIND} preset \"${PRESET}\" of ${PRESETS} sets no ${VARIABLE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${value}")
