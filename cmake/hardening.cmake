# Debian's hardening for everything the build makes, as a Debian package of it would be built:
# fortified libc calls, the stack protector, format checks, and a relocation table that is
# bound at start and then read-only (relro, bindnow); position independence is the compiler's
# default. The flags are those that `dpkg-buildflags` gives with hardening=+all, where it is
# installed (so they follow the machine's dpkg), else the same set written out here. Only the
# hardening flags are taken: -g, -O2 and the file-prefix map stay the build type's business.
# Included from the top-level CMakeLists.txt, before any target.
option(ORVA_HARDEN "Build with Debian's hardening flags" ON)

if(ORVA_HARDEN)
  find_program(ORVA_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(ORVA_DPKG_BUILDFLAGS)
  set(orva_harden_compile)
  set(orva_harden_link)
  set(orva_fortify_level)
  if(ORVA_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${ORVA_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag ${flags})
        if(flag MATCHES "^-D_FORTIFY_SOURCE=([0-9]+)$")
          set(orva_fortify_level ${CMAKE_MATCH_1})
        elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
          list(APPEND orva_harden_link ${flag})
        elseif(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security)")
          list(APPEND orva_harden_compile ${flag})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES orva_harden_compile)
  else()
    set(orva_fortify_level 2)
    set(orva_harden_compile -fstack-protector-strong -Wformat -Werror=format-security)
    set(orva_harden_link -Wl,-z,relro -Wl,-z,now)
  endif()
  add_compile_options(${orva_harden_compile})
  add_link_options(${orva_harden_link})

  # _FORTIFY_SOURCE works only on optimised code (glibc warns without it, and warnings may be
  # errors), and the sanitizers check those calls themselves: fortified, the calls would go to
  # glibc's checking variants past the sanitizers' own.
  if(orva_fortify_level AND NOT ORVA_SANITIZE AND NOT ORVA_FUZZ)
    add_compile_options(
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=${orva_fortify_level}>")
    message(STATUS "Hardening: ${orva_harden_compile};${orva_harden_link};"
                   "-D_FORTIFY_SOURCE=${orva_fortify_level} (optimised builds)")
  else()
    message(STATUS "Hardening: ${orva_harden_compile};${orva_harden_link}")
  endif()
endif()
