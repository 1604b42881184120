# The include lines of a folder of a layer (app/, comps/, platform/) name other folders
# only as "folder/file": the folder's include path then decides what it may see. Two forms
# would reach past that path, and the build refuses them: a path with a ".." component
# (from the including file's own folder, or from any folder on the include path, ".."
# leads anywhere in the tree) and a path that starts with the layer's own name
# ("app/main/Main.h"), which only a tree root on the include path would serve.
#
# mm_check_includes(<target> <folder> LAYER <name>)
#   Before <target> compiles, the .h and .cpp files of <folder> and of its sub-folders are
#   read; an include of either form stops the build with the file and line.
#
# Run as a script (cmake -DFOLDER=... -DLAYER=... -DSTAMP=... -P MMIncludeCheck.cmake) it
# does the check itself.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
  list(SORT files)
  set(faults)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" path "${line}")
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^${LAYER}/")
        list(APPEND faults "${f}: #include \"${path}\"")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes that reach past the folder's declared uses (name the folder and file, "
                        "\"folder/file.h\", of a folder the folder uses):\n  ${text}")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

set(MM_INCLUDE_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mm_check_includes target folder)
  cmake_parse_arguments(C "" "LAYER" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLAYER=${C_LAYER} -DSTAMP=${stamp} -P ${MM_INCLUDE_CHECK_SCRIPT}
    DEPENDS ${files} ${MM_INCLUDE_CHECK_SCRIPT}
    COMMENT "Checking the include lines of ${folder}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
