# The layer check on small trees, one case a row: a clean tree passes, and each planted arrow
# that points up fails, named in the check's output.
#
#   cmake -DCHECK=<checklayers.cmake> -DWORK=<scratch dir> -P selftest.cmake
cmake_minimum_required(VERSION 3.25)

# A tree shaped like ours, every arrow pointing down and written from the top of the tree;
# mainform.h is in both programs, and a bare name is the including file's own folder's.
function(write_clean_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/CMakeLists.txt "add_subdirectory(platform)\nadd_subdirectory(store)\n")
  file(WRITE ${root}/platform/files/dosfs.h "#pragma once\n")
  file(WRITE ${root}/platform/files/dosfs.cpp "#include \"dosfs.h\"\n#include <string>\n")
  file(WRITE ${root}/platform/desktop/dialogs.h "#pragma once\n#include \"platform/files/dosfs.h\"\n")
  file(WRITE ${root}/platform/desktop/dialogs.cpp "#include \"platform/desktop/dialogs.h\"\n#include <QString>\n")
  file(WRITE ${root}/platform/CMakeLists.txt
       "add_library(orva_files STATIC files/dosfs.cpp)\n"
       "add_library(orva_desktop STATIC desktop/dialogs.cpp)\n"
       "# target_link_libraries(orva_store) in a comment is no call\n"
       "target_link_libraries(orva_desktop PUBLIC orva_files)\n")
  foreach(h platform/base/names.h platform/icons/dib.h platform/icons/qt/bitmaps.h
            platform/programs/winexec.h platform/programs/x11/minimize.h)
    file(WRITE ${root}/${h} "#pragma once\n")
  endforeach()
  file(WRITE ${root}/store/storeops.h "#pragma once\n#include \"platform/files/dosfs.h\"\n")
  file(WRITE ${root}/store/menu.h "#pragma once\n#include \"store/save/journal.h\"\n")
  file(WRITE ${root}/store/save/journal.h "#pragma once\n#include \"platform/files/dosfs.h\"\n")
  file(WRITE ${root}/store/CMakeLists.txt
       "add_library(orva_store STATIC storeops.cpp)\n"
       "target_link_libraries(orva_store PUBLIC orva_files)\n")
  file(WRITE ${root}/launcher/mainform.h "#pragma once\n")
  file(WRITE ${root}/launcher/mainform.cpp
       "#include \"launcher/mainform.h\"\n#include \"store/menu.h\"\n"
       "#include \"platform/desktop/dialogs.h\"\n#include \"mainform.moc\"\n")
  file(WRITE ${root}/editor/mainform.h "#pragma once\n")
  file(WRITE ${root}/editor/groups.h "#pragma once\n")
  file(WRITE ${root}/editor/mainform.cpp
       "#include \"mainform.h\"\n#include \"groups.h\"\n#include \"store/menu.h\"\n")
  file(WRITE ${root}/tools/demo/demo.cpp
       "#include \"store/storeops.h\"\n#include \"launcher/mainform.h\"\n")
  file(WRITE ${root}/tests/common/fakedialogs.h "#pragma once\n#include \"platform/desktop/dialogs.h\"\n")
  file(WRITE ${root}/tests/editor/editorfixture.h "#pragma once\n")
  file(WRITE ${root}/tests/editor/test_groups.cpp
       "#include \"tests/editor/editorfixture.h\"\n#include \"editor/groups.h\"\n"
       "#include \"tests/common/fakedialogs.h\"\n")
  file(WRITE ${root}/bench/editor/bench.cpp
       "#include \"tests/common/fakedialogs.h\"\n#include \"editor/groups.h\"\n")
  file(WRITE ${root}/bench/editor/CMakeLists.txt
       "add_executable(bench_editor bench.cpp)\n"
       "target_link_libraries(bench_editor PRIVATE orvadex_forms orva_testsupport)\n")
endfunction()

# name | file written into the clean tree | its content | "pass" or the offence expected
set(cases
  "clean tree||| pass"
  "an icon room includes the store|platform/icons/qt/bitmaps.cpp|#include \"store/storeops.h\"|platform/icons/qt/bitmaps.cpp: #include \"store/storeops.h\" reaches store/"
  "the text rules include the desktop|platform/base/names.cpp|#include \"platform/desktop/dialogs.h\"|platform/base/names.cpp: #include \"platform/desktop/dialogs.h\" reaches platform/desktop/"
  "the file services include the desktop|platform/files/replacefile.cpp|#include \"platform/desktop/dialogs.h\"|platform/files/replacefile.cpp: #include \"platform/desktop/dialogs.h\" reaches platform/desktop/"
  "the file services include Qt|platform/files/dosfs.cpp|#include <QString>|platform/files/dosfs.cpp: #include <QString> reaches Qt"
  "the store includes Qt|store/records.cpp|#include <QtCore/QByteArray>|store/records.cpp: #include <QtCore/QByteArray> reaches Qt"
  "the icon readers include their Qt room|platform/icons/dib.cpp|#include \"platform/icons/qt/bitmaps.h\"|platform/icons/dib.cpp: #include \"platform/icons/qt/bitmaps.h\" reaches platform/icons/qt/"
  "the program start includes the icons|platform/programs/winexec.cpp|#include \"platform/icons/dib.h\"|platform/programs/winexec.cpp: #include \"platform/icons/dib.h\" reaches platform/icons/"
  "the program start includes its X11 watch|platform/programs/winexec.cpp|#include \"platform/programs/x11/minimize.h\"|platform/programs/winexec.cpp: #include \"platform/programs/x11/minimize.h\" reaches platform/programs/x11/"
  "the desktop includes the program start|platform/desktop/dialogs.cpp|#include \"platform/programs/winexec.h\"|platform/desktop/dialogs.cpp: #include \"platform/programs/winexec.h\" reaches platform/programs/"
  "the X11 watch uses the desktop's display|platform/programs/x11/minimize.cpp|#include \"platform/desktop/dialogs.h\"\n#include <QTimer>| pass"
  "the store includes the icon images|store/paths.cpp|#include \"platform/icons/qt/bitmaps.h\"|store/paths.cpp: #include \"platform/icons/qt/bitmaps.h\" reaches platform/icons/qt/"
  "store includes the editor|store/paths.cpp|#include \"editor/groups.h\"|store/paths.cpp: #include \"editor/groups.h\" reaches editor/"
  "store includes a program by path|store/records.cpp|#include \"launcher/mainform.h\"|store/records.cpp: #include \"launcher/mainform.h\" reaches launcher/"
  "a form reaches inside the store|editor/items.cpp|#include \"store/storeops.h\"|editor/items.cpp: #include \"store/storeops.h\" reaches inside the store"
  "a form reaches the save room|launcher/grouppage.cpp|#include \"store/save/journal.h\"|launcher/grouppage.cpp: #include \"store/save/journal.h\" reaches inside the store"
  "the save room includes the store's face|store/save/journal.cpp|#include \"store/menu.h\"|store/save/journal.cpp: #include \"store/menu.h\" reaches store/"
  "a tool may use the store's insides|tools/demo/more.cpp|#include \"store/save/journal.h\"| pass"
  "launcher includes the editor|launcher/grouppage.cpp|#include \"editor/groups.h\"|launcher/grouppage.cpp: #include \"editor/groups.h\" reaches editor/"
  "a program includes a tool|editor/items.cpp|#include \"tools/demo/demo.cpp\"|editor/items.cpp: #include \"tools/demo/demo.cpp\" reaches tools/demo/"
  "a path up from the including folder|store/clock.h|#include \"../launcher/mainform.h\"|store/clock.h: #include \"../launcher/mainform.h\" reaches launcher/"
  "bench reaches a test's own header|bench/editor/peak.cpp|#include \"tests/editor/editorfixture.h\"|bench/editor/peak.cpp: #include \"tests/editor/editorfixture.h\" reaches tests/editor/"
  "bench uses the test-support library|bench/editor/start.cpp|#include \"tests/common/fakedialogs.h\"| pass"
  "tests include anything|tests/editor/test_items.cpp|#include \"editor/mainform.h\"\n#include \"bench/editor/bench.cpp\"| pass"
  "a program's build links into the platform|launcher/CMakeLists.txt|add_library(orvalin_forms STATIC mainform.cpp)\ntarget_link_libraries(\n  orva_desktop PUBLIC xcb-res)|launcher/CMakeLists.txt: target_link_libraries(orva_desktop) changes a target"
  "a benchmark sets a program's properties|bench/editor/CMakeLists.txt|add_executable(bench_editor bench.cpp)\nset_target_properties(orvadex PROPERTIES OUTPUT_NAME x)|bench/editor/CMakeLists.txt: set_target_properties(orvadex) changes a target"
  "a benchmark reads a library's properties|bench/editor/CMakeLists.txt|add_executable(bench_editor bench.cpp)\nget_target_property(kind orva_store TYPE)| pass"
  "a benchmark adds its dependency to a program|bench/editor/CMakeLists.txt|add_executable(bench_editor bench.cpp)\nadd_dependencies(orvadex bench_editor)|bench/editor/CMakeLists.txt: add_dependencies(orvadex) changes a target"
)

set(failed 0)
set(n 0)
foreach(row IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 content)
  list(GET fields 3 expect)
  string(STRIP "${expect}" expect)
  set(root ${WORK}/case${n})
  write_clean_tree(${root})
  if(file)
    file(WRITE ${root}/${file} "${content}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expect STREQUAL "pass")
    if(NOT rc EQUAL 0)
      message("FAIL ${name}: the check failed a tree it should pass:\n${all}")
      math(EXPR failed "${failed} + 1")
    else()
      message("ok   ${name}")
    endif()
  else()
    string(FIND "${all}" "${expect}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      message("FAIL ${name}: expected the check to fail naming\n  ${expect}\ngot (exit ${rc}):\n${all}")
      math(EXPR failed "${failed} + 1")
    else()
      message("ok   ${name}")
    endif()
  endif()
endforeach()
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} case(s) of the layer check failed")
endif()
