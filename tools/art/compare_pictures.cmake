# Checks that the committed pictures are exactly what make_art draws now, byte for byte, and
# names every picture that is not: changed, drawn but not committed, or committed but no
# longer drawn. scripts/make-art.sh brings content/images up to date.
#
#   cmake -DDRAWN=<build>/art/images -DCOMMITTED=<source>/content/images -P compare_pictures.cmake
cmake_minimum_required(VERSION 3.25)
foreach(folder DRAWN COMMITTED)
  if(NOT DEFINED ${folder} OR NOT IS_DIRECTORY "${${folder}}")
    message(FATAL_ERROR "compare_pictures: ${folder} must name a folder (got \"${${folder}}\"); "
                        "is the quillet_art target built?")
  endif()
endforeach()

file(GLOB_RECURSE drawn RELATIVE "${DRAWN}" "${DRAWN}/*")
file(GLOB_RECURSE committed RELATIVE "${COMMITTED}" "${COMMITTED}/*")
if(NOT drawn)
  message(FATAL_ERROR "compare_pictures: nothing was drawn into ${DRAWN}")
endif()

set(problems "")
foreach(name IN LISTS drawn)
  if(NOT name IN_LIST committed)
    list(APPEND problems "  drawn but not committed: ${name}")
    continue()
  endif()
  file(SHA256 "${DRAWN}/${name}" drawn_hash)
  file(SHA256 "${COMMITTED}/${name}" committed_hash)
  if(NOT drawn_hash STREQUAL committed_hash)
    list(APPEND problems "  differs: ${name}")
  endif()
endforeach()
foreach(name IN LISTS committed)
  if(NOT name IN_LIST drawn)
    list(APPEND problems "  committed but no longer drawn: ${name}")
  endif()
endforeach()

list(LENGTH drawn drawn_count)
if(problems)
  list(LENGTH problems problem_count)
  list(JOIN problems "\n" report)
  message(FATAL_ERROR "${problem_count} of the shipped pictures do not match the drawing in ${DRAWN}:\n"
                      "${report}\nRun scripts/make-art.sh to refresh content/images, then review the change.")
endif()
message(STATUS "all ${drawn_count} shipped pictures match the drawing")
