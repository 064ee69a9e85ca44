# Writes the C++ table of the resource store from the files under RES_DIR:
#   cmake -DRES_DIR=<resources> -DOUT=<file.cpp> [-DGENERATED_FRAMES_DIR=<folder>] -P EmbedResources.cmake
# Each kind has its folder (frames, datamodules, layouts, strings, dbobjects); each file is one
# JSON object whose "id" names the resource. A file that is not JSON, has no id, or
# repeats an id already taken (by any kind) fails the build.
cmake_minimum_required(VERSION 3.19)

set(kinds frame datamodule layout strings dbobject)
set(folders frames datamodules layouts strings dbobjects)
set(delimiter "nax_res")

set(rows "")
set(taken_ids "")
foreach(index RANGE 4)
  list(GET kinds ${index} kind)
  list(GET folders ${index} folder)
  file(GLOB files ${RES_DIR}/${folder}/*.json)
  # Frames made at build time (GenerateCardFrames.cmake) join the authored ones.
  if(kind STREQUAL "frame" AND DEFINED GENERATED_FRAMES_DIR)
    file(GLOB generated ${GENERATED_FRAMES_DIR}/*.json)
    list(APPEND files ${generated})
  endif()
  list(SORT files)
  foreach(path ${files})
    file(READ ${path} text)
    string(JSON id ERROR_VARIABLE json_error GET "${text}" id)
    if(json_error)
      message(FATAL_ERROR "Resource ${path}: no \"id\" (${json_error})")
    endif()
    if(id STREQUAL "")
      message(FATAL_ERROR "Resource ${path}: empty \"id\"")
    endif()
    list(FIND taken_ids "${id}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "Resource ${path}: the id ${id} is taken by another resource")
    endif()
    list(APPEND taken_ids "${id}")
    string(FIND "${text}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "Resource ${path}: holds the embedding delimiter")
    endif()
    string(APPEND rows "    {\"${kind}\", R\"${delimiter}(${id})${delimiter}\", R\"${delimiter}(${text})${delimiter}\"},\n")
  endforeach()
endforeach()

set(content "// Generated from the resources folder; do not edit.
#include \"resourcestore_table.h\"

namespace dataschema::detail {

const TEmbeddedResource kEmbeddedResources[] = {
${rows}    {nullptr, nullptr, nullptr},
};

}  // namespace dataschema::detail
")
file(WRITE ${OUT} "${content}")
