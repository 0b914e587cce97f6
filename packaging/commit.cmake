# KESTRAVO_COMMIT: the commit the programs are built from, for --version.
# In a clone git says it (configured again after each commit or checkout);
# a source tarball made by git archive carries it in packaging/commit.txt.
set(KESTRAVO_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE git_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Only this source's own clone: a tarball unpacked inside another one is not it.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${CMAKE_SOURCE_DIR}" source_dir)
  if(git_status EQUAL 0 AND git_commit AND git_top STREQUAL source_dir)
    set(KESTRAVO_COMMIT ${git_commit})
    if(EXISTS ${git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
    endif()
  endif()
endif()
if(KESTRAVO_COMMIT STREQUAL unknown AND EXISTS ${CMAKE_SOURCE_DIR}/packaging/commit.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/commit.txt archived LIMIT_COUNT 1)
  if(archived MATCHES "^[0-9a-f]+$")
    set(KESTRAVO_COMMIT ${archived})
  endif()
endif()
