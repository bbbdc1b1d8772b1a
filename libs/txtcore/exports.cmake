# toolset_export_list(TARGET LISTFILE)
# Limits the shared library TARGET to the names of LISTFILE (lines "ORDINAL NAME";
# "#" starts a comment): a linker version script is generated from it, so the list
# is the one place that fixes the export set.
# The names are given a version of the library's own (its target name in capitals).
# Several of them are also C library names (getopt_long, optind, error, getline...):
# versioned, the library's own calls and data references keep to its definitions
# even when a program that loads it with dlopen has the C library's ones first in
# its search order, and programs linked with it bind to it whatever the link order.
# Such libraries are linked with lld where it is installed: GNU ld also puts an
# absolute symbol named after the version into the dynamic symbol table, which would
# then hold a name that is not on the list.
find_program(TOOLSET_LLD ld.lld)
function(toolset_export_list target listfile)
  get_filename_component(listfile ${listfile} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listfile})
  file(STRINGS ${listfile} lines)
  set(names "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "^[0-9]+[ \t]+" "" name "${line}")
    string(APPEND names "    ${name};\n")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  string(TOUPPER "${target}" node)
  file(WRITE ${script}.new "${node} {\n  global:\n${names}  local:\n    *;\n};\n")
  file(COPY_FILE ${script}.new ${script} ONLY_IF_DIFFERENT)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  if(TOOLSET_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
