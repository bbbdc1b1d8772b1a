# Install rules for the whole toolset: `cmake --install build --prefix DIR` (default
# /usr/local; DESTDIR is honoured) puts
#   - every program of build/bin in DIR/bin ("[" beside "test"),
#   - every shared library of build/lib in DIR/lib, with its soname and version links,
#   - the public headers of txtcore and walkcore in DIR/include, with txtcore.pc and
#     walkcore.pc in DIR/lib/pkgconfig,
#   - the Perl modules and their libraries in the site directories that the system Perl
#     searches for that prefix (so no PERL5LIB is needed for the default prefix),
#   - the manual pages in DIR/share/man (the Perl modules' from their POD).
# The rules are found from the targets themselves, so a new program or library needs no
# line here. Installed programs find their libraries through a relative RPATH, so the
# installed tree can be moved as a whole.

include(GNUInstallDirs)

# Installed binaries look for libraries beside themselves: bin/../lib, and for the Perl
# libraries, which sit deeper, the same lib directory by an absolute-free path too.
set(TOOLSET_INSTALL_LIBDIR lib)
set(TOOLSET_LIBRARY_VERSION 1.0.0)
set(TOOLSET_LIBRARY_SOVERSION 1)

# The Perl site directories below a prefix: the system Perl's own site directories with
# its site prefix (normally /usr/local) replaced by ours.
function(toolset_perl_site_dirs out_lib out_arch)
  find_program(TOOLSET_PERL perl REQUIRED)
  execute_process(
    COMMAND ${TOOLSET_PERL} -MConfig -e
      "print join(';', \$Config{siteprefixexp}, \$Config{installsitelib}, \$Config{installsitearch})"
    OUTPUT_VARIABLE perl_dirs RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "perl -MConfig failed: the Perl modules cannot be installed")
  endif()
  list(GET perl_dirs 0 site_prefix)
  list(GET perl_dirs 1 site_lib)
  list(GET perl_dirs 2 site_arch)
  string(LENGTH "${site_prefix}" prefix_length)
  foreach(kind lib arch)
    string(SUBSTRING "${site_${kind}}" 0 ${prefix_length} head)
    if(NOT head STREQUAL site_prefix)
      message(FATAL_ERROR "Perl's site directory ${site_${kind}} is not below ${site_prefix}")
    endif()
    string(SUBSTRING "${site_${kind}}" ${prefix_length} -1 tail)
    string(REGEX REPLACE "^/" "" tail "${tail}")
    set(rel_${kind} "${tail}")
  endforeach()
  set(${out_lib} "${rel_lib}" PARENT_SCOPE)
  set(${out_arch} "${rel_arch}" PARENT_SCOPE)
endfunction()

# Every build-system target of a directory and of all directories below it.
function(toolset_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    toolset_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The relative RPATH from an installed file in DESTINATION to DIR/lib.
function(toolset_origin_rpath destination out)
  set(path "${destination}")
  set(up "")
  while(NOT path STREQUAL "" AND NOT path STREQUAL ".")
    get_filename_component(path "${path}" DIRECTORY)
    string(APPEND up "/..")
  endwhile()
  set(${out} "$ORIGIN${up}/${TOOLSET_INSTALL_LIBDIR}" PARENT_SCOPE)
endfunction()

toolset_perl_site_dirs(TOOLSET_PERL_INSTALL_LIB TOOLSET_PERL_INSTALL_ARCH)

function(toolset_install_rules)
  set(perl_arch "${TOOLSET_PERL_INSTALL_ARCH}")
  toolset_origin_rpath(${CMAKE_INSTALL_BINDIR} bin_rpath)
  toolset_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(bin_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(lib_dir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(source_dir MATCHES "^${CMAKE_SOURCE_DIR}/(bench|tests|fuzz)(/|$)")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      get_target_property(out_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
      # A program whose name is also a build-tool target (test, install) is linked under
      # its target's name and copied to bin; TOOLSET_INSTALL_NAME gives its real name and
      # TOOLSET_INSTALL_LINKS the other names it is installed under.
      get_target_property(install_name ${target} TOOLSET_INSTALL_NAME)
      if(out_dir STREQUAL bin_dir OR install_name)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "${bin_rpath}")
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      endif()
      if(install_name)
        get_target_property(links ${target} TOOLSET_INSTALL_LINKS)
        if(NOT links)
          set(links "")
        endif()
        install(CODE "
          set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
          file(RENAME \"\${bindir}/$<TARGET_FILE_NAME:${target}>\" \"\${bindir}/${install_name}\")
          foreach(link ${links})
            file(CREATE_LINK ${install_name} \"\${bindir}/\${link}\" SYMBOLIC)
          endforeach()")
      endif()
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(out_dir ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(type STREQUAL "SHARED_LIBRARY" AND out_dir STREQUAL lib_dir)
        get_target_property(soversion ${target} SOVERSION)
        if(NOT soversion)
          set_target_properties(${target} PROPERTIES
            VERSION ${TOOLSET_LIBRARY_VERSION} SOVERSION ${TOOLSET_LIBRARY_SOVERSION})
        endif()
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${target} LIBRARY DESTINATION ${TOOLSET_INSTALL_LIBDIR}
                NAMELINK_COMPONENT Development)
      elseif(out_dir MATCHES "^${TOOLSET_PERL_DIR}(/.*)?$")
        # A Perl extension library: the same place below the site architecture directory
        # as below build/perl.
        file(RELATIVE_PATH sub ${TOOLSET_PERL_DIR} ${out_dir})
        set(destination "${perl_arch}")
        if(sub)
          string(APPEND destination "/${sub}")
        endif()
        toolset_origin_rpath("${destination}" module_rpath)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "${module_rpath}")
        install(TARGETS ${target} LIBRARY DESTINATION "${destination}")
      endif()
    endif()
  endforeach()


  # The Perl modules' .pm files (and any .pod beside them), with the tree's layout; found
  # when installing, since the build writes them.
  install(CODE "
    file(GLOB_RECURSE modules RELATIVE \"${TOOLSET_PERL_DIR}\"
         \"${TOOLSET_PERL_DIR}/*.pm\" \"${TOOLSET_PERL_DIR}/*.pod\")
    foreach(module \${modules})
      get_filename_component(sub \"\${module}\" DIRECTORY)
      file(INSTALL \"${TOOLSET_PERL_DIR}/\${module}\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${perl_arch}/\${sub}\")
    endforeach()")
endfunction()

# toolset_install_library_headers(LIBRARY HEADER... [DESCRIPTION text])
# Installs a library's public headers in DIR/include/LIBRARY and writes LIBRARY.pc, whose
# prefix is found from the file's own place, so the installed tree can be moved.
function(toolset_install_library_headers library)
  cmake_parse_arguments(H "" "DESCRIPTION" "HEADERS" ${ARGN})
  install(FILES ${H_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${library}
          COMPONENT Development)
  set(pc ${CMAKE_BINARY_DIR}/pkgconfig/${library}.pc)
  file(WRITE ${pc}
    "prefix=\${pcfiledir}/../..\n"
    "libdir=\${prefix}/${TOOLSET_INSTALL_LIBDIR}\n"
    "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n\n"
    "Name: ${library}\n"
    "Description: ${H_DESCRIPTION}\n"
    "Version: ${TOOLSET_LIBRARY_VERSION}\n"
    "Libs: -L\${libdir} -Wl,-rpath,\${libdir} -l${library}\n"
    "Cflags: -I\${includedir}\n")
  install(FILES ${pc} DESTINATION ${TOOLSET_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()

# Manual pages: every NAME.SECTION.scd below the source directories of the toolset is
# turned into roff by scdoc and installed in DIR/share/man/manSECTION.
function(toolset_manual_pages)
  find_program(TOOLSET_SCDOC scdoc)
  if(NOT TOOLSET_SCDOC)
    message(FATAL_ERROR "scdoc not found: the manual pages cannot be built (scripts/setup.sh installs it)")
  endif()
  set(sources "")
  foreach(dir make utils libs extlibs perl os2tools pkgtools samples)
    file(GLOB_RECURSE found ${CMAKE_SOURCE_DIR}/${dir}/*.scd)
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  set(pages "")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    string(REGEX REPLACE "\\.scd$" "" page ${name})
    if(NOT page MATCHES "\\.([0-9])$")
      message(FATAL_ERROR "${source}: a manual page source is named NAME.SECTION.scd")
    endif()
    set(section ${CMAKE_MATCH_1})
    set(out ${CMAKE_BINARY_DIR}/man/man${section}/${page})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/man${section}
      COMMAND ${TOOLSET_SCDOC} < ${source} > ${out}
      DEPENDS ${source}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND pages ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  # A program installed under further names (TOOLSET_INSTALL_LINKS: "[" beside "test")
  # is found under them in the manual too: a page that sources the program's own.
  toolset_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(install_name ${target} TOOLSET_INSTALL_NAME)
    get_target_property(links ${target} TOOLSET_INSTALL_LINKS)
    if(NOT install_name OR NOT links OR NOT "${CMAKE_BINARY_DIR}/man/man1/${install_name}.1" IN_LIST pages)
      continue()
    endif()
    foreach(link ${links})
      set(out ${CMAKE_BINARY_DIR}/man/man1/${link}.1)
      file(WRITE ${out} ".so man1/${install_name}.1\n")
      install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  endforeach()

  # The Perl modules' POD becomes section 3pm pages named after the packages
  # (OS2::REXX.3pm), which is where `man OS2::REXX` looks.
  get_property(pods GLOBAL PROPERTY TOOLSET_PERL_PODS)
  if(pods)
    find_program(TOOLSET_POD2MAN pod2man)
    if(NOT TOOLSET_POD2MAN)
      message(FATAL_ERROR "pod2man not found: the Perl modules' manual pages cannot be built (it comes with perl)")
    endif()
  endif()
  foreach(entry ${pods})
    string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
    set(package ${CMAKE_MATCH_1})
    set(module ${CMAKE_MATCH_2})
    set(out ${CMAKE_BINARY_DIR}/man/man3/${package}.3pm)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man/man3
      COMMAND ${TOOLSET_POD2MAN} --section=3pm --center=Toolset --release=toolset
              --name=${package} ${module} ${out}
      DEPENDS ${module}
      COMMENT "Manual page ${package}.3pm"
      VERBATIM)
    list(APPEND pages ${out})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${pages})
endfunction()
