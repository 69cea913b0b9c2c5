# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends are the shared
# libraries of the program, which runs headless without anything else; the
# desktop module's further libraries (GTK, WebKitGTK, the tray) are Recommends,
# since without them the program only runs headless. dpkg-shlibdeps maps each
# library to its Debian package and version.
function(orefold_shlibdeps out file)
  set(dir ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(MAKE_DIRECTORY ${dir}/debian)
  file(WRITE ${dir}/debian/control "Source: orefold\n\nPackage: orefold\nArchitecture: any\n")
  execute_process(COMMAND dpkg-shlibdeps -O -e${file}
                  WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps ${file}: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" text "${text}")
  string(REPLACE ", " ";" list "${text}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  orefold_shlibdeps(depends ${OREFOLD_PROGRAM})
  set(names)
  foreach(entry IN LISTS depends)
    string(REGEX REPLACE " .*" "" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  # The maintainer scripts create the service's user.
  list(APPEND depends adduser)
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  if(OREFOLD_DESKTOP_MODULE)
    orefold_shlibdeps(window ${OREFOLD_DESKTOP_MODULE})
    set(recommends)
    foreach(entry IN LISTS window)
      string(REGEX REPLACE " .*" "" name "${entry}")
      list(FIND names "${name}" found)
      if(found EQUAL -1)
        list(APPEND recommends "${entry}")
      endif()
    endforeach()
    list(JOIN recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  endif()
endif()
