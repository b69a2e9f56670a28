# Chooses the page's folder at build time: dist-web when it holds a page, else the placeholder.
# Writes OUT (only when its text changes), OUT.inputs (what it was made from) and OUT.d, the
# depfile that tells the build which files and folders to watch.
if(EXISTS "${DIST}/index.html")
  set(folder "${DIST}")
else()
  set(folder "${PLACEHOLDER}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
list(SORT files)
# A folder is watched too: a file added, removed or renamed changes it.
set(watched "${folder}")
file(SHA256 "${GENERATOR}" fingerprint)
string(APPEND fingerprint " ${folder}")
foreach(name IN LISTS files)
  list(APPEND watched "${folder}/${name}")
  if(NOT IS_DIRECTORY "${folder}/${name}")
    file(SHA256 "${folder}/${name}" hash)
    string(APPEND fingerprint "\n${name} ${hash}")
  endif()
endforeach()
# Without a page, its index is missing: the step runs again at every build until it is there. The
# page's folder put in place whole (moved, unpacked with old times) changes the folder holding it.
if(NOT folder STREQUAL DIST)
  list(APPEND watched "${DIST}/index.html")
endif()
get_filename_component(dist_parent "${DIST}" DIRECTORY)
list(APPEND watched "${dist_parent}")

# Compressing the page takes over a second; skip it when the page's files (names and contents) and
# the generator are those the output was made from.
set(stamp "${OUT}.inputs")
set(previous "")
if(EXISTS "${OUT}" AND EXISTS "${stamp}")
  file(READ "${stamp}" previous)
endif()
if(NOT previous STREQUAL fingerprint)
  file(REMOVE "${stamp}")
  execute_process(COMMAND "${GENERATOR}" "${folder}" "${OUT}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "embedding the page from ${folder} failed")
  endif()
endif()

set(depfile "${OUT}.inputs:")
foreach(path IN LISTS watched)
  string(REPLACE " " "\\\\ " path "${path}")
  string(APPEND depfile " \\\n  ${path}")
endforeach()
file(WRITE "${OUT}.d" "${depfile}\n")
# Written last and always: the build compares its time with the watched files'.
file(WRITE "${stamp}" "${fingerprint}")
