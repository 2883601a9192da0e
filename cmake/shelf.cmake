# Common settings for every target of the project.
# Install places relative to the prefix (bin/, share/, ...), for every install rule, also those
# deferred to the end of the top folder; directories made by an install are world-readable
# whatever the umask, as packages need them.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SHELF_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# shelf_add_library(NAME SOURCES... [DEPS targets...])
# A static library for one layer; includes are rooted at the project top.
function(shelf_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SHELF_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# shelf_add_test(NAME SOURCES... [DEPS targets...])
# One GoogleTest executable; each test case becomes its own CTest entry.
function(shelf_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SHELF_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} shelf_test_support GTest::gtest_main GTest::gmock)
  if(WIN32)
    # Cross-built: scripts/windows-test runs each program under Wine as a whole.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# shelf_add_man_page(PROGRAM COMPONENT component [NAME "what it does"] [POD page.pod])
# The program's manual page (section 1), made at build time from one source: the program's
# own --help through help2man, so that the page never tells another story than the program,
# or a short POD page through pod2man for a program without a --help. Installed compressed
# with the component. Without the tool the page is left out (the configure summary says so).
find_program(SHELF_HELP2MAN help2man)
find_program(SHELF_POD2MAN pod2man)
find_program(SHELF_GZIP gzip)
function(shelf_add_man_page program)
  cmake_parse_arguments(ARG "" "COMPONENT;NAME;POD" "" ${ARGN})
  if(WIN32)
    return()  # a cross-built program cannot tell its --help here; Windows has no man pages
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  if(ARG_POD AND SHELF_POD2MAN AND SHELF_GZIP)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${SHELF_POD2MAN} --section=1 --center=${PROJECT_NAME} --release=${PROJECT_VERSION}
              --name=${program} ${ARG_POD} ${page}
      COMMAND ${SHELF_GZIP} -9nf ${page}
      DEPENDS ${ARG_POD} VERBATIM)
  elseif(NOT ARG_POD AND SHELF_HELP2MAN AND SHELF_GZIP)
    # English help whatever the builder's locale.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 --unset=LANGUAGE
              ${SHELF_HELP2MAN} --no-info --version-string=${PROJECT_VERSION} --section=1
              --name=${ARG_NAME} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${SHELF_GZIP} -9nf ${page}
      DEPENDS ${program} VERBATIM)
  else()
    return()
  endif()
  add_custom_target(${program}_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
endfunction()
