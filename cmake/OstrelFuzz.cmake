# ostrel_add_fuzz_target(NAME <name> SOURCES <files...> LIBS <targets...>
#                        [CORPUS <folders...>] [OPTIONS <libFuzzer flags...>])
# One libFuzzer program per folder of fuzz/, named fuzz_<name>. Its seeds are the folder's corpus/ (when
# present) and the CORPUS folders (read recursively). ctest runs two cases per target:
#   fuzz_<name>_corpus  every seed once;
#   fuzz_<name>_run     OSTREL_FUZZ_SECONDS of fuzzing from the seeds; new inputs go to the build folder.
# A crash leaves its input as <build>/fuzz/<name>/crash-... (or leak-, timeout-, oom-).
set(OSTREL_FUZZ_SECONDS 4 CACHE STRING "Seconds of fuzzing per target in the ctest run")
set(OSTREL_FUZZ_BIN_DIR ${CMAKE_BINARY_DIR}/fuzz/bin)
set(OSTREL_FUZZ_MANIFEST ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
file(WRITE ${OSTREL_FUZZ_MANIFEST} "")
# Limits every target shares: no parser of outside input may need a gigabyte or seconds per input.
set(OSTREL_FUZZ_LIMITS -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=20)
add_custom_target(fuzz_targets)

function(ostrel_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;CORPUS;OPTIONS" ${ARGN})
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OSTREL_FUZZ_BIN_DIR})
  add_dependencies(fuzz_targets ${target})

  set(seeds ${F_CORPUS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    list(PREPEND seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  set(out ${CMAKE_BINARY_DIR}/fuzz/${F_NAME})
  file(MAKE_DIRECTORY ${out}/new)
  set(flags ${OSTREL_FUZZ_LIMITS} ${F_OPTIONS} -artifact_prefix=${out}/)
  # libFuzzer writes new inputs to its first folder only: that is always the build folder's new/.
  add_test(NAME fuzz_${F_NAME}_corpus COMMAND ${target} ${flags} -runs=0 ${out}/new ${seeds})
  add_test(NAME fuzz_${F_NAME}_run
           COMMAND ${target} ${flags} -max_total_time=${OSTREL_FUZZ_SECONDS} -print_final_stats=1
                   ${out}/new ${seeds})
  set_tests_properties(fuzz_${F_NAME}_corpus fuzz_${F_NAME}_run PROPERTIES TIMEOUT 300
    ENVIRONMENT "OSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

  # scripts/fuzz reads this: name, program, output folder, seed folders, flags (lists joined by ';').
  string(JOIN ";" seed_list ${seeds})
  string(JOIN ";" flag_list ${OSTREL_FUZZ_LIMITS} ${F_OPTIONS})
  file(APPEND ${OSTREL_FUZZ_MANIFEST}
       "${F_NAME}\t${OSTREL_FUZZ_BIN_DIR}/${target}\t${out}\t${seed_list}\t${flag_list}\n")
endfunction()
