# Run by CPack on the staged files before it builds the .deb: Debian's own layout, which a plain
# install leaves to packaging. The licence becomes the package's copyright file, and the manual
# page is compressed (-n, no time stamp, so that the package is reproducible).
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path ${staged})
  if(path MATCHES "/doc/korvane/LICENSE$")
    get_filename_component(folder ${path} DIRECTORY)
    file(RENAME ${path} ${folder}/copyright)
  elseif(path MATCHES "/man1/korvane\\.1$")
    execute_process(COMMAND gzip -9nf ${path} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${path} failed")
    endif()
  endif()
endforeach()
