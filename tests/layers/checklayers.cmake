# The arrows between the rooms only point down, one line a room below saying what it may include:
#   platform/base < platform/files < store/save < store < launcher | editor < tools, with the
#   platform's other rooms (icons, desktop, programs) beside the store and below the programs.
# launcher/ and editor/ never include each other, and of the store only its face: store/menu.h
# with the record layouts (records.h) and the clock (clock.h). tests/ may include anything; bench/ and fuzz/
# anything but the tests, except their support library tests/common/. The rooms that must stay
# plain C++ (the store, the file services, the text rules, the icon readers, the program start)
# include no Qt header.
#
#   cmake -DROOT=<source tree> -P checklayers.cmake
#
# Every source's #include "..." lines are read and each is mapped to the room of the header it
# names, found as the build finds it: in the including file's own folder first, then from ROOT
# (the one include directory every target has, so "store/storeops.h"). A bare name of another
# folder's header no longer builds; names found nowhere (system, Qt, generated moc files) are not
# ours. Then every CMakeLists.txt: a target_*(), set_target_properties() or add_dependencies()
# call may only name a target that the same file makes (each library says in its own
# CMakeLists what it needs). Fails, naming each offence, when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P checklayers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(scanned store platform launcher editor tools tests bench fuzz)

# The room a folder (relative to ROOT) belongs to, as named in the rules below.
function(layer_of dir out)
  if(dir MATCHES "^(platform/[a-z0-9]+/(qt|x11))(/|$)")
    set(l ${CMAKE_MATCH_1})
  elseif(dir MATCHES "^(store/save)(/|$)")
    set(l ${CMAKE_MATCH_1})
  elseif(dir MATCHES "^(platform/[a-z0-9]+)(/|$)")
    set(l ${CMAKE_MATCH_1})
  elseif(dir MATCHES "^tests/common(/|$)")
    set(l tests/common)
  elseif(dir MATCHES "^([a-z]+)(/|$)")
    set(l ${CMAKE_MATCH_1})
  else()
    set(l "")
  endif()
  set(${out} "${l}" PARENT_SCOPE)
endfunction()

set(platform platform/base platform/files platform/icons platform/icons/qt platform/desktop
    platform/programs platform/programs/x11)
set(programs ${platform} store/save store launcher editor tools)
set(may_platform/base           platform/base)
set(may_platform/files          platform/base platform/files)
set(may_platform/icons          platform/base platform/files platform/icons)
set(may_platform/icons/qt       platform/base platform/files platform/icons platform/icons/qt)
set(may_platform/desktop        platform/base platform/files platform/desktop)
set(may_platform/programs       platform/base platform/files platform/programs)
set(may_platform/programs/x11   platform/base platform/files platform/desktop platform/programs
                                platform/programs/x11)
set(may_store/save              platform/base platform/files store/save)
set(may_store                   platform/base platform/files store/save store)
set(may_launcher                ${platform} store launcher)
set(may_editor                  ${platform} store editor)
set(may_tools                   ${programs})
set(may_tests                   ${programs} tests tests/common bench fuzz)
set(may_tests/common            ${may_tests})
set(may_bench                   ${programs} tests/common bench)
set(may_fuzz                    ${programs} tests/common fuzz)
# Rooms of plain C++: no Qt header, directly or through another room's.
set(without_qt platform/base platform/files platform/icons platform/programs store/save store)
# The store's face: all of store/ that the forms may include.
set(store_face store/menu.h store/records.h store/clock.h)
set(face_users launcher editor)

# Every source and header.
set(sources)
foreach(top ${scanned})
  if(IS_DIRECTORY ${ROOT}/${top})
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${top}/*.cpp ${ROOT}/${top}/*.h
         ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.cc)
    list(APPEND sources ${found})
  endif()
endforeach()
list(SORT sources)

# Offences known and let be, as "file:header" (none now: keep it empty).
set(known_offences)

set(offences)
foreach(f ${sources})
  get_filename_component(fdir ${f} DIRECTORY)
  layer_of(${fdir} from)
  set(may ${may_${from}})
  list(FIND without_qt "${from}" plain)
  if(NOT plain EQUAL -1)
    file(STRINGS ${ROOT}/${f} qt REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]*(/[^>]*)?>")
    foreach(line ${qt})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" inc "${line}")
      list(APPEND offences "${f}: #include <${inc}> reaches Qt, which ${from}/ may not include")
    endforeach()
  endif()
  file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    set(found)
    foreach(base ${ROOT}/${fdir} ${ROOT})
      if(NOT found AND EXISTS ${base}/${inc} AND NOT IS_DIRECTORY ${base}/${inc})
        get_filename_component(p ${base}/${inc} ABSOLUTE)
        file(RELATIVE_PATH rel ${ROOT} ${p})
        get_filename_component(d ${rel} DIRECTORY)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found OR d STREQUAL "" OR d STREQUAL fdir)
      continue() # not one of ours, or the file's own folder
    endif()
    layer_of("${d}" to)
    list(FIND may "${to}" allowed)
    list(FIND known_offences "${f}:${inc}" known)
    if(allowed EQUAL -1 AND known EQUAL -1)
      list(APPEND offences "${f}: #include \"${inc}\" reaches ${d}/, which ${from}/ may not include")
    endif()
    list(FIND face_users "${from}" usesFace)
    if(NOT usesFace EQUAL -1 AND (to STREQUAL "store" OR to STREQUAL "store/save"))
      list(FIND store_face "${rel}" onFace)
      if(onFace EQUAL -1)
        list(APPEND offences "${f}: #include \"${inc}\" reaches inside the store, behind its face")
      endif()
    endif()
  endforeach()
endforeach()

# The build files: a CMakeLists changes only the targets it makes.
set(cmakefiles)
if(EXISTS ${ROOT}/CMakeLists.txt)
  list(APPEND cmakefiles ${ROOT}/CMakeLists.txt)
endif()
foreach(top ${scanned})
  if(IS_DIRECTORY ${ROOT}/${top})
    file(GLOB_RECURSE found ${ROOT}/${top}/CMakeLists.txt)
    list(APPEND cmakefiles ${found})
  endif()
endforeach()
foreach(cf ${cmakefiles})
  file(RELATIVE_PATH rel ${ROOT} ${cf})
  file(READ ${cf} text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  set(made)
  string(REGEX MATCHALL "(add_library|add_executable|add_custom_target|orva_add_test)\\([ \t\n]*[^ \t\n)]+"
         makes "${text}")
  foreach(m ${makes})
    string(REGEX REPLACE ".*\\([ \t\n]*" "" t "${m}")
    list(APPEND made ${t})
  endforeach()
  # Whole command names only: get_target_property() reads, it takes a variable first.
  string(REGEX MATCHALL "[^a-z_0-9](target_[a-z_]+|set_target_properties|add_dependencies)\\([ \t\n]*[^ \t\n)]+"
         uses "\n${text}")
  foreach(u ${uses})
    string(REGEX REPLACE "^[^a-z_]*([a-z_]+)\\(.*" "\\1" cmd "${u}")
    string(REGEX REPLACE ".*\\([ \t\n]*" "" t "${u}")
    if(t MATCHES "^\\$") # a function's own parameter
      continue()
    endif()
    list(FIND made "${t}" own)
    if(own EQUAL -1)
      list(APPEND offences "${rel}: ${cmd}(${t}) changes a target that another CMakeLists makes")
    endif()
  endforeach()
endforeach()

if(offences)
  list(LENGTH offences count)
  foreach(o ${offences})
    message("layers: ${o}")
  endforeach()
  message(FATAL_ERROR "layers: ${count} arrow(s) point up")
endif()
message(STATUS "layers: every include and link points down")
