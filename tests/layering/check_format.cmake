# Fails when a C++ file of the sources, tests, benchmarks or fuzz targets differs from what
# the committed .clang-format makes of it, naming the files (clang-format says where).
# Usage: cmake -DCLANG_FORMAT=<program> -DPROJECT_DIR=<top> -P check_format.cmake
set(files "")
foreach(dir IN ITEMS src tests bench fuzz)
  file(GLOB_RECURSE found "${PROJECT_DIR}/${dir}/*.h" "${PROJECT_DIR}/${dir}/*.cpp")
  list(APPEND files ${found})
endforeach()
list(SORT files)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${files}
                WORKING_DIRECTORY "${PROJECT_DIR}" RESULT_VARIABLE result ERROR_VARIABLE diag)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Not formatted with .clang-format (run clang-format -i on them):\n${diag}")
endif()
list(LENGTH files count)
message(STATUS "${count} files formatted as .clang-format says")
