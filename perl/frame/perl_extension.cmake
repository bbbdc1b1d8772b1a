# Building the toolset's Perl extension libraries against the system Perl.
#
# toolset_perl_extension(LIB PACKAGE Pkg::Name [VERSION v] [VENDOR text]
#                        [DESCRIPTION text] SOURCES src... [LIBS lib...] [PM_EXTRA file])
#   Builds build/perl/auto/Pkg/Name/LIB.so from the sources and the frame. The library
#   exports only boot_Pkg__Name (a version script hides everything else). With VERSION
#   (a current-generation module) it carries the description record
#   "@#VENDOR:VERSION#@ DESCRIPTION", by default "Core Perl (v5.6.0) module Pkg::Name";
#   without it, no record and no version check. Writes build/perl/Pkg/Name.pm, which
#   sets $VERSION, loads the library and calls its boot entry; the Perl code of
#   PM_EXTRA, if given, follows in the same file, and the POD of LIB.pod beside the
#   sources, if there is one, ends it.
#
# toolset_perl_test(NAME SCRIPT file.t [ARGS arg...] [ENVIRONMENT VAR=value...])
#   Runs a Test::More script with prove, with PERL5LIB=build/perl and
#   TOOLSET_SCRATCH_DIR set; ARGS reach the script's @ARGV. ENVIRONMENT settings come
#   last (an LD_PRELOAD there must name the sanitizer runtime of
#   TOOLSET_PERL_TEST_PRELOAD first, when that is set).

find_program(TOOLSET_PERL perl REQUIRED)
find_program(TOOLSET_PROVE prove REQUIRED)
execute_process(COMMAND ${TOOLSET_PERL} -MConfig -e "print \$Config{archlibexp}"
                OUTPUT_VARIABLE TOOLSET_PERL_ARCHLIB RESULT_VARIABLE perl_status)
execute_process(COMMAND ${TOOLSET_PERL} -MExtUtils::Embed -e ccopts
                OUTPUT_VARIABLE perl_ccopts RESULT_VARIABLE embed_status)
if(NOT perl_status EQUAL 0 OR NOT embed_status EQUAL 0
   OR NOT EXISTS "${TOOLSET_PERL_ARCHLIB}/CORE/perl.h")
  message(FATAL_ERROR "The Perl headers were not found: install libperl-dev (scripts/setup.sh does)")
endif()
separate_arguments(perl_ccopts UNIX_COMMAND "${perl_ccopts}")
set(TOOLSET_PERL_DEFINITIONS "")
foreach(opt ${perl_ccopts})
  # Only the definitions matter here (they fix the layout of Perl's structures);
  # the include directory is added as a system one so its warnings stay quiet.
  if(opt MATCHES "^-D")
    list(APPEND TOOLSET_PERL_DEFINITIONS ${opt})
  endif()
endforeach()

# The tests of an instrumented build run the uninstrumented system Perl: the sanitizer
# runtime has to come first into the process.
set(TOOLSET_PERL_TEST_ENVIRONMENT "")
set(asan_runtime "")
if(TOOLSET_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TOOLSET_PERL_TEST_ENVIRONMENT
      "LD_PRELOAD=${asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
endif()
# The runtime itself (empty in other builds), also for tests elsewhere that run perl
# with the modules.
set(TOOLSET_PERL_TEST_PRELOAD "${asan_runtime}" CACHE INTERNAL "sanitizer runtime for the system perl")

set(TOOLSET_PERL_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR})

function(toolset_perl_extension lib)
  cmake_parse_arguments(P "" "PACKAGE;VERSION;VENDOR;DESCRIPTION;PM_EXTRA" "SOURCES;LIBS" ${ARGN})
  if(NOT P_PACKAGE)
    message(FATAL_ERROR "toolset_perl_extension(${lib}): PACKAGE is required")
  endif()
  string(REPLACE "::" "__" boot_suffix "${P_PACKAGE}")
  set(boot_symbol "boot_${boot_suffix}")
  string(REPLACE "::" "/" package_path "${P_PACKAGE}")
  get_filename_component(package_dir "${package_path}" DIRECTORY)

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${lib}_generated)
  file(MAKE_DIRECTORY ${generated})
  file(WRITE ${generated}/exports.map "{\n  global: ${boot_symbol};\n  local: *;\n};\n")
  set(sources ${P_SOURCES})
  set(record "")
  if(P_VERSION)
    if(NOT P_VENDOR)
      set(P_VENDOR "toolset@localhost")
    endif()
    if(NOT P_DESCRIPTION)
      set(P_DESCRIPTION "Core Perl (v5.6.0) module ${P_PACKAGE}")
    endif()
    set(record "@#${P_VENDOR}:${P_VERSION}#@ ${P_DESCRIPTION}")
    file(WRITE ${generated}/description.c.tmp
         "/* The library's description record. */\n"
         "__attribute__((used)) static const char description_record[] = \"${record}\";\n")
    file(COPY_FILE ${generated}/description.c.tmp ${generated}/description.c ONLY_IF_DIFFERENT)
    list(APPEND sources ${generated}/description.c)
  endif()

  add_library(${lib} MODULE ${sources})
  target_link_libraries(${lib} PRIVATE perl_frame ${P_LIBS})
  target_link_options(${lib} PRIVATE "-Wl,--version-script=${generated}/exports.map")
  set_target_properties(${lib} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${TOOLSET_PERL_DIR}/auto/${package_path}
    LINK_DEPENDS ${generated}/exports.map)

  # The package's .pm.
  set(PM_PACKAGE ${P_PACKAGE})
  set(PM_LIBRARY_PATH "auto/${package_path}/${lib}.so")
  set(PM_BOOT_SYMBOL ${boot_symbol})
  if(P_VERSION)
    set(PM_VERSION_LINE "our \$VERSION = '${P_VERSION}';")
  else()
    set(PM_VERSION_LINE "")
  endif()
  set(PM_EXTRA_CODE "")
  if(P_PM_EXTRA)
    file(READ ${P_PM_EXTRA} PM_EXTRA_CODE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_PM_EXTRA})
  endif()
  # The module's documentation, LIB.pod beside its sources, ends the .pm after __END__;
  # the manual pages are made from it (PACKAGE.3pm, see toolset_manual_pages).
  set(PM_POD "")
  set(pod_source ${CMAKE_CURRENT_SOURCE_DIR}/${lib}.pod)
  if(EXISTS ${pod_source})
    file(READ ${pod_source} pod_text)
    set(PM_POD "__END__\n\n${pod_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pod_source})
    set_property(GLOBAL APPEND PROPERTY TOOLSET_PERL_PODS
                 "${P_PACKAGE}=${TOOLSET_PERL_DIR}/${package_path}.pm")
  endif()
  configure_file(${TOOLSET_PERL_FRAME_DIR}/package.pm.in ${TOOLSET_PERL_DIR}/${package_path}.pm @ONLY)

  # Every library exports its boot entry alone and carries its record.
  if(NOT record)
    set(record "-")
  endif()
  toolset_perl_test(perl_${lib}_library SCRIPT ${TOOLSET_PERL_FRAME_DIR}/library.t
                    ARGS $<TARGET_FILE:${lib}> ${boot_symbol} ${record})
endfunction()

function(toolset_perl_test name)
  cmake_parse_arguments(T "" "SCRIPT" "ARGS;ENVIRONMENT" ${ARGN})
  # ThreadSanitizer's runtime cannot be put under the system Perl (it crashes when
  # preloaded), so the Perl scripts run in the other builds only.
  if(TOOLSET_TSAN)
    return()
  endif()
  set(args "")
  if(T_ARGS)
    set(args :: ${T_ARGS})
  endif()
  add_test(NAME ${name}
           COMMAND ${TOOLSET_PROVE} --norc -v ${T_SCRIPT} ${args}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "PERL5LIB=${TOOLSET_PERL_DIR};TOOLSET_SCRATCH_DIR=${TOOLSET_SCRATCH_DIR};TOOLSET_BUILD_DIR=${CMAKE_BINARY_DIR};${TOOLSET_PERL_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
endfunction()
