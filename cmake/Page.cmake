# The web page (frontend/): npm ci when the lock file changes; orefold-contract
# writes the page's contract (src/api/contract.ts) from the program's operations;
# svelte-check type-checks the page against it (a page that does not follow the
# program fails the build), vite builds it, then cmake/embed_page.py turns the
# built files into a C++ source for the bridge. Without npm (or with OREFOLD_PAGE off) the table
# is empty and the bridge serves its placeholder page.
option(OREFOLD_PAGE "Build the web page and embed it into the program" ON)
find_program(OREFOLD_NPM npm)
find_program(OREFOLD_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(OREFOLD_PAGE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(OREFOLD_PAGE_BINARY_DIR ${CMAKE_BINARY_DIR}/page)
set(OREFOLD_PAGE_DIST_DIR ${OREFOLD_PAGE_BINARY_DIR}/dist)

# Sets `out_var` to the generated source holding the page's files, made by the
# target orefold_page (its own target, so that the page builds without waiting
# for the libraries of the target that compiles it).
function(orefold_page_source out_var)
  set(embed ${CMAKE_SOURCE_DIR}/cmake/embed_page.py)
  set(generated ${OREFOLD_PAGE_BINARY_DIR}/page_files.cc)
  set(${out_var} ${generated} PARENT_SCOPE)
  if(NOT OREFOLD_PAGE OR NOT OREFOLD_NPM)
    message(STATUS "Web page: not built (placeholder page served)")
    add_custom_command(OUTPUT ${generated}
      COMMAND ${OREFOLD_PYTHON3} ${embed} --empty ${generated}
      DEPENDS ${embed} VERBATIM)
    add_custom_target(orefold_page DEPENDS ${generated})
    return()
  endif()

  set(src ${OREFOLD_PAGE_SOURCE_DIR})
  set(installed ${OREFOLD_PAGE_BINARY_DIR}/npm-ci.stamp)
  add_custom_command(OUTPUT ${installed}
    COMMAND ${OREFOLD_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${installed}
    DEPENDS ${src}/package-lock.json
    WORKING_DIRECTORY ${src}
    COMMENT "Installing the page's packages (npm ci)" VERBATIM)

  set(contract ${src}/src/api/contract.ts)
  set(written ${OREFOLD_PAGE_BINARY_DIR}/contract.stamp)
  add_custom_command(OUTPUT ${written}
    COMMAND orefold-contract ${OREFOLD_PAGE_BINARY_DIR}/contract.ts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OREFOLD_PAGE_BINARY_DIR}/contract.ts ${contract}
    COMMAND ${CMAKE_COMMAND} -E touch ${written}
    DEPENDS orefold-contract
    COMMENT "Writing the page's contract (orefold-contract)" VERBATIM)

  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${src}/src/*)
  list(FILTER page_sources EXCLUDE REGEX "\\.test\\.ts$")
  list(REMOVE_ITEM page_sources ${contract})
  set(built ${OREFOLD_PAGE_BINARY_DIR}/dist.stamp)
  add_custom_command(OUTPUT ${built}
    COMMAND ${src}/node_modules/.bin/svelte-check --tsconfig ./tsconfig.json --output human --threshold error
    COMMAND ${src}/node_modules/.bin/vite build --logLevel warn --outDir ${OREFOLD_PAGE_DIST_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${built}
    DEPENDS ${installed} ${written} ${page_sources} ${src}/index.html ${src}/vite.config.ts
            ${src}/svelte.config.js ${src}/tsconfig.json
    WORKING_DIRECTORY ${src}
    COMMENT "Type-checking and building the web page (svelte-check, vite build)" VERBATIM)

  add_custom_command(OUTPUT ${generated}
    COMMAND ${OREFOLD_PYTHON3} ${embed} ${OREFOLD_PAGE_DIST_DIR} ${generated}
    DEPENDS ${built} ${embed}
    COMMENT "Embedding the web page" VERBATIM)
  add_custom_target(orefold_page DEPENDS ${generated})
endfunction()
