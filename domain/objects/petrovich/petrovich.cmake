# The name-declension package petrovich, zipped as petrovich.zip beside the programs (the
# staff cards decline a department chief's name through the embedded interpreter). The
# package's code is ours; its rules file and licence come from the npm package petrovich
# 0.2.1 (MIT), which scripts/setup.sh installs under NAX_NPM_PREFIX.
if(DEFINED ENV{NAX_NPM_PREFIX})
  set(nax_npm_prefix $ENV{NAX_NPM_PREFIX})
else()
  set(nax_npm_prefix /usr/local/share/nax-npm)
endif()
set(NAX_PETROVICH_DIR "${nax_npm_prefix}/node_modules/petrovich" CACHE PATH
    "Folder of the npm package petrovich 0.2.1 (rules.json and LICENSE)")
if(NOT EXISTS ${NAX_PETROVICH_DIR}/rules.json OR NOT EXISTS ${NAX_PETROVICH_DIR}/LICENSE)
  message(FATAL_ERROR "The petrovich rules are missing in ${NAX_PETROVICH_DIR}: run scripts/setup.sh")
endif()
set(nax_petrovich_source ${CMAKE_CURRENT_LIST_DIR}/petrovich/__init__.py)
set(nax_petrovich_stage ${CMAKE_BINARY_DIR}/petrovich_stage)
file(MAKE_DIRECTORY ${nax_petrovich_stage})
set(nax_petrovich_zip ${CMAKE_BINARY_DIR}/bin/petrovich.zip)
add_custom_command(
  OUTPUT ${nax_petrovich_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${nax_petrovich_stage}/petrovich
  COMMAND ${CMAKE_COMMAND} -E make_directory ${nax_petrovich_stage}/petrovich ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy ${nax_petrovich_source} ${NAX_PETROVICH_DIR}/rules.json
          ${NAX_PETROVICH_DIR}/LICENSE ${nax_petrovich_stage}/petrovich/
  COMMAND ${CMAKE_COMMAND} -E tar cf ${nax_petrovich_zip} --format=zip --mtime=2020-01-01 petrovich
  WORKING_DIRECTORY ${nax_petrovich_stage}
  DEPENDS ${nax_petrovich_source} ${NAX_PETROVICH_DIR}/rules.json ${NAX_PETROVICH_DIR}/LICENSE
  COMMENT "Packing the name-declension package into petrovich.zip"
  VERBATIM)
add_custom_target(petrovich_zip ALL DEPENDS ${nax_petrovich_zip})
