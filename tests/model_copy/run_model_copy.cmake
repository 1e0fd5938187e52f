# Copies the model folder (copy_model.cmake), builds the program and the manual generator of the
# copy, and checks that the new keyword is a working model with its manual table: the manual
# writes the copy's section with the same generated block as the original's, and the one-element
# deck of the original model, with the new keyword, runs through the same iterations.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DDEST=${DEST} -DFROM=${FROM} -DTO=${TO}
                        -DKEYWORD=${KEYWORD} -DNEW_KEYWORD=${NEW_KEYWORD} -DENTRY=${ENTRY}
                        -P ${CMAKE_CURRENT_LIST_DIR}/copy_model.cmake
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target radide_model_copy_run radide_model_copy_manual
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the copy does not build:\n${out}")
endif()

file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/docs DESTINATION ${WORK})
execute_process(COMMAND ${MANUAL} update ${WORK}/docs RESULT_VARIABLE rc COMMAND_ERROR_IS_FATAL ANY)

# The manual's block of a model: from its begin marker to its end marker.
function(generated_block text model out)
  string(FIND "${text}" "<!-- generated:model:${model} -->\n" b)
  string(FIND "${text}" "<!-- end generated:model:${model} -->" e)
  if(b EQUAL -1 OR e EQUAL -1)
    message(FATAL_ERROR "the manual has no generated block of ${model}")
  endif()
  math(EXPR length "${e} - ${b}")
  string(SUBSTRING "${text}" ${b} ${length} block)
  string(REPLACE "model:${model} -->" "" block "${block}")
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
file(READ ${WORK}/docs/materials.md manual)
string(FIND "${manual}" "\n## ${NEW_KEYWORD}\n" section)
if(section EQUAL -1)
  message(FATAL_ERROR "the manual has no section of ${NEW_KEYWORD}")
endif()
generated_block("${manual}" ${KEYWORD} original)
generated_block("${manual}" ${NEW_KEYWORD} copy)
if(NOT copy STREQUAL original)
  message(FATAL_ERROR "the manual block of ${NEW_KEYWORD} differs from that of ${KEYWORD}:\n${copy}\n${original}")
endif()
string(FIND "${copy}" "| # | Symbol | Meaning | Unit | Valid range | Typical value (source) |\n|---|" table)
if(table EQUAL -1)
  message(FATAL_ERROR "the manual block of ${NEW_KEYWORD} has no parameter table:\n${copy}")
endif()

# The original's one-element deck from its typical values, run as it is and with the new keyword.
execute_process(COMMAND ${MANUAL} decks ${SOURCE}/docs ${WORK}/decks OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(READ ${WORK}/decks/${KEYWORD}.inp deck)
string(REPLACE "*MECHANICAL=${KEYWORD}\n" "*MECHANICAL=${NEW_KEYWORD}\n" copied_deck "${deck}")
if(copied_deck STREQUAL deck)
  message(FATAL_ERROR "the deck of ${KEYWORD} names no *MECHANICAL=${KEYWORD}")
endif()
file(WRITE ${WORK}/run/original.inp "${deck}")
file(WRITE ${WORK}/run/copy.inp "${copied_deck}")
foreach(job original copy)
  execute_process(COMMAND ${RADIDE} inp=${job} out=${job} ncpus=1 WORKING_DIRECTORY ${WORK}/run
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(READ ${WORK}/run/${job}.sta sta)
  string(FIND "${sta}" "saving converged state" converged)
  string(FIND "${sta}" "RADIDE *END*" ended)
  if(NOT rc EQUAL 0 OR converged EQUAL -1 OR ended EQUAL -1)
    message(FATAL_ERROR "the deck with ${job} keyword did not run: exit status ${rc}\n${out}\n${sta}")
  endif()
endforeach()
# Every iteration of the two runs converges alike: their convergence reports agree up to the time
# table, the start date aside.
foreach(job original copy)
  file(READ ${WORK}/run/${job}.msg msg)
  string(FIND "${msg}" "-> Time Statistics" end)
  string(SUBSTRING "${msg}" 0 ${end} msg)
  string(REGEX REPLACE "Date: [^\n]*" "" ${job}_msg "${msg}")
endforeach()
if(NOT original_msg STREQUAL copy_msg)
  message(FATAL_ERROR "the iterations of ${KEYWORD} and ${NEW_KEYWORD} differ: see ${WORK}/run")
endif()
string(FIND "${copy_msg}" "EQUILIBRIUM ACCEPTED" accepted)
if(accepted EQUAL -1)
  message(FATAL_ERROR "the convergence report of ${NEW_KEYWORD} has no accepted iteration")
endif()
message("${NEW_KEYWORD}, a copy of ${KEYWORD}, built and ran with its manual table")
