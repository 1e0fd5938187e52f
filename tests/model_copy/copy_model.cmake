# Copies the model folder FROM of SOURCE/src/materials/models to the folder TO under DEST/src, the
# way a new model starts: every file and every name of the folder renamed from FROM to TO, the
# keyword KEYWORD given the name NEW_KEYWORD and the catalogue position the next free one. Then
# DEST/src/materials/model_entries.cpp is the entry array with one line added for ENTRY. Files
# whose text is unchanged are left alone, so a second copy rebuilds nothing.
set(models ${SOURCE}/src/materials/models)
set(into ${DEST}/src/materials/models/${TO})

function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# The next free catalogue position: one past the largest any entry holds.
file(GLOB_RECURSE entry_files ${models}/*_entries.cpp)
set(last 0)
foreach(f IN LISTS entry_files)
  file(STRINGS ${f} rows REGEX "\\.catalogue = {[0-9]+,")
  foreach(r IN LISTS rows)
    string(REGEX REPLACE ".*\\.catalogue = {([0-9]+),.*" "\\1" p "${r}")
    if(p GREATER last)
      set(last ${p})
    endif()
  endforeach()
endforeach()
math(EXPR next "${last} + 1")

file(MAKE_DIRECTORY ${into})
file(GLOB files RELATIVE ${models}/${FROM} ${models}/${FROM}/*)
foreach(f IN LISTS files)
  file(READ ${models}/${FROM}/${f} text)
  string(REPLACE "${FROM}" "${TO}" text "${text}")
  string(REPLACE "\"${KEYWORD}\"" "\"${NEW_KEYWORD}\"" text "${text}")
  string(REGEX REPLACE "\\.catalogue = {[0-9]+," ".catalogue = {${next}," text "${text}")
  string(REPLACE "${FROM}" "${TO}" name "${f}")
  write_if_changed(${into}/${name} "${text}")
endforeach()

# The one line: the array is sorted by keyword, and the new keyword extends the copied one, so its
# line follows the copied model's.
file(READ ${SOURCE}/src/materials/model_entries.cpp text)
string(REPLACE "  model(${FROM}_entry)" "  model(${FROM}_entry) \\\n  model(${ENTRY})" text "${text}")
write_if_changed(${DEST}/src/materials/model_entries.cpp "${text}")
